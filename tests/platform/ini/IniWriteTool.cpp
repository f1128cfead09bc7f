// Writes one entry through the profile functions, then reads it back, and
// prints what happened: the permission tests run it as root and, through
// setpriv, as other users.
//
//   IniWriteTool <path> <section> <key> <value>
//
// Output: "written" or the error's message, then a line with the value read
// back ("<default>" when there is none). Exit status 0 when written, 1 when
// the write was refused, 2 on wrong use.
#include <cstdio>
#include <string>

#include "platform/ini/IniProfile.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: IniWriteTool <path> <section> <key> <value>\n", stderr);
    return 2;
  }
  vantoril::IniProfile profile(vantoril::IniProfile::DiskFlush::kOff, std::chrono::milliseconds(200));
  int status = 0;
  try {
    profile.WriteEntry(argv[1], argv[2], argv[3], argv[4]);
    std::puts("written");
  } catch (const vantoril::EIniFileException& e) {
    std::puts(e.what());
    status = 1;
  }
  std::puts(profile.ReadEntry(argv[1], argv[2], argv[3], "<default>").c_str());
  return status;
}
