/*
 * Checks how TFormStorage restores a window's placement, its state and two control values from a
 * settings file, and stores them again. A Rig joins the storage to a fake window, fake controls
 * and a fake profile, which record what is done to them. A run goes through FormCreate, OnShow,
 * which restores, OnCloseQuery, which stores, and OnDestroy, which stores if no store has
 * completed. A store also needs a completed restore before it. Tests set entries or failure
 * switches first, run these steps, then compare the recordings; table tests build a new Rig for
 * each case so that nothing carries over.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "settings/FormStorage.h"
#include "tests/support/ErrorRecorder.h"
#include "tests/support/FakeProfile.h"

namespace vantoril {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

constexpr char kPath[] = "/opt/outils/vantoril.ini";

// A dialog window of 340 x 317 at the top-left corner of a 1280 x 1024
// screen, as the layout creates it; it records what the storage does to it.
class FakeWindow : public StorageWindow {
 public:
  // Window and platform state.
  bool visible = false;
  bool app_minimized = false;
  bool main_window = true;
  // Many expected rectangles follow from this size: a stored corner of 10,20 gives 10 + 340 = 350
  // and 20 + 317 = 337.
  std::int32_t left = 0, top = 0, width = 340, height = 317;
  std::int32_t flags = 0;
  PlacementPoint min_position{-1, -1};
  PlacementPoint max_position{-1, -1};
  TBorderStyle border = TBorderStyle::bsDialog;
  TPosition position = TPosition::poDefault;
  TWindowState state = TWindowState::wsNormal;
  std::int32_t ppi = 96;
  ScreenSize screen{1280, 1024};
  // The two numbers differ so that a mix-up of width and height shows. They come back negated, as
  // -3,-4, in the maximised position that a restore leaves.
  ScreenSize dialog_frame{3, 4};
  // Makes GetPlacement throw, for a restore that fails while reading the window and not the file.
  bool placement_throws = false;
  bool placement_known = true;

  // What was done to it.
  std::vector<Placement> placements_set;
  // States, placements and bounds are recorded apart, so that a test can tell a restored position
  // from a centred one and count the calls.
  std::vector<TWindowState> states_set;
  std::vector<std::pair<std::int32_t, std::int32_t>> bounds_set;
  int minimizes_queued = 0;
  int repaints = 0;

  Placement GetPlacement() override {
    if (placement_throws) throw std::runtime_error("placement illisible");
    Placement p;
    p.flags = flags;
    // The command is worked out from the state, so it follows whatever SetWindowState did last: 2
    // for minimised, 3 for maximised, 1 otherwise.
    p.show_cmd = state == TWindowState::wsMinimized ? 2 : state == TWindowState::wsMaximized ? 3 : 1;
    p.min_position = min_position;
    p.max_position = max_position;
    p.normal = {left, top, left + width, top + height};
    return p;
  }
  // Takes over everything but show_cmd: the state changes through SetWindowState alone, which
  // keeps states_set a full record of it. The size comes from the rectangle, so 10,20,350,337
  // leaves 340 x 317.
  void SetPlacement(const Placement& p) override {
    placements_set.push_back(p);
    flags = p.flags;
    min_position = p.min_position;
    max_position = p.max_position;
    left = p.normal.left;
    top = p.normal.top;
    width = p.normal.right - p.normal.left;
    height = p.normal.bottom - p.normal.top;
  }
  bool IsVisible() override { return visible; }
  bool IsApplicationMinimized() override { return app_minimized; }
  std::int32_t Left() override { return left; }
  std::int32_t Top() override { return top; }
  std::int32_t Width() override { return width; }
  std::int32_t Height() override { return height; }
  void SetBounds(std::int32_t l, std::int32_t t) override {
    bounds_set.emplace_back(l, t);
    left = l;
    top = t;
  }
  TBorderStyle BorderStyle() override { return border; }
  TPosition Position() override { return position; }
  void SetPosition(TPosition p) override { position = p; }
  TWindowState WindowState() override { return state; }
  void SetWindowState(TWindowState s) override {
    states_set.push_back(s);
    state = s;
  }
  bool IsMainWindow() override { return main_window; }
  std::int32_t PixelsPerInch() override { return ppi; }
  ScreenSize PrimaryScreenSize() override { return screen; }
  ScreenSize DialogFrameSize() override { return dialog_frame; }
  void QueueApplicationMinimize() override { ++minimizes_queued; }
  void RepaintNow() override { ++repaints; }
  bool PlacementKnown() override { return placement_known; }
};

// The length box and the preference list as the window starts them.
class FakeControls : public StoredControls {
 public:
  std::string length_text = "8";
  std::int32_t preference = 2;

  std::string LengthText() override { return length_text; }
  void SetLengthText(std::string_view text) override { length_text = text; }
  std::int32_t PreferenceIndex() override { return preference; }
  // Holds the index between -1 and 3, so a stored 7 ends as 3 and a stored -5 as -1.
  void SetPreferenceIndex(std::int32_t index) override { preference = std::clamp(index, -1, 3); }
};

// A storage on the fakes, with the settings file at kPath when `file_exists`.
struct Rig {
  // The storage is built from the members above it and has to stay last. Its callback also
  // captures `this`, so a Rig must not be copied or moved. It reads file_exists when called, which
  // lets a test change the flag after construction but before FormCreate.
  testing::FakeProfile profile{kPath};
  FakeWindow window;
  FakeControls controls;
  bool file_exists = true;
  testing::ErrorRecorder errors;
  TFormStorage storage{window, controls, profile,
                       [this](const std::string& path) {
                         EXPECT_EQ(path, kPath);
                         return file_exists;
                       },
                       errors.Reporter()};

  // Creation and the first showing, as start-up runs them.
  void Start() {
    // The window turns visible only after OnShow, so the restore sees it hidden, as at a real
    // start, and the store at closing sees it shown.
    storage.FormCreate(kPath);
    storage.OnShow();
    window.visible = true;
  }
  // The rectangles that the restore's position half set (the restore's
  // last step sets the placement once more in every completed restore).
  std::vector<PlacementRect> AppliedRects() const {
    // Leaves out the last recorded placement. With 10,20 stored there are two, and the first is
    // returned; with no position stored there is only the closing one, and the result is empty.
    std::vector<PlacementRect> rects;
    if (window.placements_set.size() < 2) return rects;
    for (std::size_t i = 0; i + 1 < window.placements_set.size(); ++i) {
      rects.push_back(window.placements_set[i].normal);
    }
    return rects;
  }
};

// Deriving from Rig gives each test a fresh set of fakes whose members it can name directly.
class FormStorageTest : public ::testing::Test, protected Rig {
 protected:
  std::vector<std::string> WrittenKeys() const {
    std::vector<std::string> keys;
    for (const auto& w : profile.writes) keys.push_back(w.first);
    return keys;
  }
};

MATCHER_P4(Rect, l, t, r, b, "") { return arg.left == l && arg.top == t && arg.right == r && arg.bottom == b; }

// ---- State ----------------------------------------------------------------

struct ShowCmdCase {
  std::optional<std::string> stored;  // nullopt: no entry
  bool file_exists;
  TWindowState expected;
  bool minimise_queued;
};

// With a file the position mode stays poDefault and the default state is
// maximised; without one the window is set to centre and the default is
// normal. A minimised state shows the window normal and minimises the
// application.
TEST_F(FormStorageTest, ShowCmdGivesStateOrDefault) {
  // Stored 1, 5 and 9 mean normal, 2, 6 and 7 minimised, and 3 maximised. Other numbers,
  // unreadable text and a missing entry take the default, which is why their two columns differ.
  // "0x3" is read as hexadecimal and gives maximised.
  constexpr auto N = TWindowState::wsNormal;
  constexpr auto X = TWindowState::wsMaximized;
  const ShowCmdCase cases[] = {
      {"0", true, X, false},          {"0", false, N, false},
      {"1", true, N, false},          {"1", false, N, false},
      {"2", true, N, true},           {"2", false, N, true},
      {"3", true, X, false},          {"3", false, X, false},
      {"4", true, X, false},          {"4", false, N, false},
      {"5", true, N, false},          {"5", false, N, false},
      {"6", true, N, true},           {"6", false, N, true},
      {"7", true, N, true},           {"7", false, N, true},
      {"8", true, X, false},          {"8", false, N, false},
      {"9", true, N, false},          {"9", false, N, false},
      {"10", true, X, false},         {"10", false, N, false},
      {"-1", true, X, false},         {"-1", false, N, false},
      {"0x3", false, X, false},       {"abc", false, N, false},
      {std::nullopt, true, X, false}, {std::nullopt, false, N, false},
  };
  for (const ShowCmdCase& c : cases) {
    SCOPED_TRACE("ShowCmd " + c.stored.value_or("missing") + (c.file_exists ? ", file" : ", no file"));
    Rig r;
    r.file_exists = c.file_exists;
    if (c.stored) r.profile.Set("ShowCmd", *c.stored);
    r.Start();
    EXPECT_THAT(r.window.states_set, ElementsAre(c.expected));
    // Exactly one of the two happens: a minimise is queued, or the window is repainted at once.
    EXPECT_EQ(r.window.minimizes_queued, c.minimise_queued ? 1 : 0);
    EXPECT_EQ(r.window.repaints, c.minimise_queued ? 0 : 1);
    EXPECT_TRUE(r.errors.messages.empty());
  }
}

TEST_F(FormStorageTest, StateOfAWindowThatIsNotTheMainWindow) {
  window.main_window = false;
  profile.Set("ShowCmd", "2");
  Start();
  // Only the main window passes its minimised state on to the application; another window takes
  // the state itself and nothing is queued.
  EXPECT_THAT(window.states_set, ElementsAre(TWindowState::wsMinimized));
  EXPECT_EQ(window.minimizes_queued, 0);

  // No ShowCmd is stored and the file exists, which would maximise a main window.
  Rig other;
  other.window.main_window = false;
  other.storage.FormCreate(kPath);
  other.storage.OnShow();
  EXPECT_THAT(other.window.states_set, ElementsAre(TWindowState::wsNormal));  // not maximised
}

// ---- Position ---------------------------------------------------------------

struct PositionCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> stored;
  std::vector<PlacementRect> applied;         // at most one
  PlacementPoint min_position, max_position;  // of the applied placement
};

// The restore of `c.stored` on a window at 7, 9.
void CheckAppliedPosition(const PositionCase& c) {
  // The corner 7,9 differs from every stored number, so a field that fell back to the window shows
  // up: 7 + 340 = 347 and 9 + 317 = 326.
  Rig r;
  r.window.left = 7;
  r.window.top = 9;
  for (const auto& [key, value] : c.stored) r.profile.Set(key, value);
  r.Start();
  const std::vector<PlacementRect> applied = r.AppliedRects();
  ASSERT_EQ(applied.size(), c.applied.size());
  if (!applied.empty()) {
    // The first placement is the restored one; the last one has its maximised position changed by
    // the restore's final step.
    const Placement& p = r.window.placements_set.front();
    EXPECT_THAT(p.normal, Rect(c.applied[0].left, c.applied[0].top, c.applied[0].right, c.applied[0].bottom));
    EXPECT_EQ(p.min_position.x, c.min_position.x);
    EXPECT_EQ(p.min_position.y, c.min_position.y);
    EXPECT_EQ(p.max_position.x, c.max_position.x);
    EXPECT_EQ(p.max_position.y, c.max_position.y);
    EXPECT_EQ(p.show_cmd, 0);  // the hidden window is not shown by it
  }
  EXPECT_TRUE(r.errors.messages.empty());
}

// The entry named after the current screen size wins, unless it is missing or empty; then the
// plain one counts. An entry for another size is not used. As the dialog's frame is fixed, only
// left and top are taken from NormPos, and right and bottom follow from the window's size.
TEST_F(FormStorageTest, PositionAppliesTheRightRectangle) {
  const PlacementPoint kKeptMin{-1, -1}, kKeptMax{-1, -1};
  constexpr char kNorm[] = "NormPos(1280x1024)";
  constexpr char kMinMax[] = "MinMaxPos(1280x1024)";
  // Commas and blanks separate fields and a run of them counts once, so ", 5 ,, 6,,7   $A," gives
  // 5, 6, 7 and 10, and "10,2 0,30,40" has 2 as its top. A tab does not separate: "10\t20" is one
  // unreadable field. A bad or missing field becomes 0 in MinMaxPos but keeps the window's own
  // value in NormPos. In the last case 2147483600 + 340 passes the 32-bit maximum of 2147483647,
  // and nothing is applied.
  const PositionCase cases[] = {
      {"SuffixedWins", {{kNorm, "10,20,30,40"}, {"NormPos", "50,60,70,80"}}, {{10, 20, 350, 337}}, kKeptMin, kKeptMax},
      {"SuffixedMissing", {{"NormPos", "50,60,70,80"}}, {{50, 60, 390, 377}}, kKeptMin, kKeptMax},
      {"SuffixedEmpty", {{kNorm, ""}, {"NormPos", "50,60,70,80"}}, {{50, 60, 390, 377}}, kKeptMin, kKeptMax},
      {"OnlyAnotherSize", {{"NormPos(800x600)", "50,60,70,80"}}, {}, {}, {}},
      {"BothEmpty", {{kNorm, ""}, {"NormPos", ""}}, {}, {}, {}},
      {"Nothing", {}, {}, {}, {}},
      {"MinMaxSuffixedWins", {{kMinMax, "1,2,3,4"}, {"MinMaxPos", "5,6,7,8"}}, {{7, 9, 347, 326}}, {1, 2}, {3, 4}},
      {"MinMaxPlain", {{"MinMaxPos", "5,6,7,8"}}, {{7, 9, 347, 326}}, {5, 6}, {7, 8}},
      {"MinMaxBadFirst", {{"MinMaxPos", "x,6,7,8"}}, {{7, 9, 347, 326}}, {0, 6}, {7, 8}},
      {"MinMaxBadSecond", {{"MinMaxPos", "5,6x,7,8"}}, {{7, 9, 347, 326}}, {5, 0}, {7, 8}},
      {"MinMaxBadThird", {{"MinMaxPos", "5,6,+,8"}}, {{7, 9, 347, 326}}, {5, 6}, {0, 8}},
      {"MinMaxMissingFourth", {{"MinMaxPos", "5,6,7"}}, {{7, 9, 347, 326}}, {5, 6}, {7, 0}},
      {"MinMaxSeparators", {{"MinMaxPos", ", 5 ,, 6,,7   $A,"}}, {{7, 9, 347, 326}}, {5, 6}, {7, 10}},
      {"NormBadLeft", {{"NormPos", "x,20,30,40"}}, {{7, 20, 347, 337}}, kKeptMin, kKeptMax},
      {"NormBadTop", {{"NormPos", "10,y,30,40"}}, {{10, 9, 350, 326}}, kKeptMin, kKeptMax},
      {"NormBlankSplits", {{"NormPos", "10,2 0,30,40"}}, {{10, 2, 350, 319}}, kKeptMin, kKeptMax},
      {"NormOnlyLeft", {{"NormPos", "-10"}}, {{-10, 9, 330, 326}}, kKeptMin, kKeptMax},
      {"NormTabIsNoSeparator", {{"NormPos", "10\t20"}}, {{7, 9, 347, 326}}, kKeptMin, kKeptMax},
      {"NormLeftTooLarge", {{"NormPos", "2147483600,0,0,0"}}, {}, {}, {}},
  };
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(c.name);
    CheckAppliedPosition(c);
  }
}

// A sizeable frame takes the stored right and bottom; unreadable ones fall
// back to the current frame, and an empty rectangle is not applied.
TEST_F(FormStorageTest, SizeableFrameTakesStoredRightAndBottom) {
  struct Case {
    TBorderStyle border;
    std::string stored;
    std::vector<PlacementRect> applied;
  };
  // In the fourth case right and bottom come from the frame as it stood at 7,9, giving 347 and
  // 326, not from the new corner plus the size. The last two have a width of 0 and of -50.
  const Case cases[] = {
      {TBorderStyle::bsSizeable, "10,20,500,400", {{10, 20, 500, 400}}},
      {TBorderStyle::bsSizeToolWin, "10,20,500,400", {{10, 20, 500, 400}}},
      {TBorderStyle::bsSingle, "10,20,500,400", {{10, 20, 350, 337}}},
      {TBorderStyle::bsSizeable, "10,20,x,y", {{10, 20, 347, 326}}},
      {TBorderStyle::bsSizeable, "100,20,100,400", {}},
      {TBorderStyle::bsSizeable, "100,20,50,400", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Rig r;
    r.window.border = c.border;
    r.window.left = 7;
    r.window.top = 9;
    r.profile.Set("NormPos", c.stored);
    r.storage.FormCreate(kPath);
    r.storage.OnShow();
    // One more than the applied ones, for the placement with which each completed restore ends.
    ASSERT_EQ(r.window.placements_set.size(), c.applied.size() + 1);
    if (!c.applied.empty()) {
      const PlacementRect& rect = c.applied[0];
      EXPECT_THAT(r.window.placements_set[0].normal, Rect(rect.left, rect.top, rect.right, rect.bottom));
    }
  }
}

TEST_F(FormStorageTest, PixelsPerInchGatesThePositionButNotTheState) {
  struct Case {
    std::optional<std::string> stored_ppi;
    bool applied;
  };
  // The window is at 96. Only a readable, different density rejects the stored position; a missing
  // or unreadable one lets it through.
  const Case cases[] = {{"96", true}, {std::nullopt, true}, {"x", true}, {"120", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_ppi.value_or("missing"));
    Rig r;
    r.file_exists = false;  // opens centred unless a position is applied
    r.profile.Set("NormPos", "10,20,30,40");
    r.profile.Set("ShowCmd", "3");
    if (c.stored_ppi) r.profile.Set("PixelsPerInch", *c.stored_ppi);
    r.storage.FormCreate(kPath);
    r.storage.OnShow();
    EXPECT_EQ(r.window.placements_set.size(), c.applied ? 2u : 1u);
    EXPECT_THAT(r.window.states_set, ElementsAre(TWindowState::wsMaximized));
    if (c.applied) {
      EXPECT_THAT(r.window.bounds_set, IsEmpty());
      EXPECT_EQ(r.window.left, 10);
    } else {
      // Centred because the position was refused: (1280 - 340) / 2 = 470 and (1024 - 317) / 2 =
      // 353, the half pixel dropped.
      EXPECT_THAT(r.window.bounds_set, ElementsAre(Pair(470, 353)));
    }
    EXPECT_EQ(r.window.position, TPosition::poDesigned);
  }
}

// Without a file the window is first set to centre. Applying a position has to end that mode
// before the showing looks at it, or the centring would move the window away from 10,20.
TEST_F(FormStorageTest, StoredPositionTakesThePlaceOfCentring) {
  file_exists = false;
  profile.Set("NormPos", "10,20,30,40");
  profile.Set("Flags", "2");
  Start();
  EXPECT_THAT(window.bounds_set, IsEmpty());
  EXPECT_EQ(window.placements_set.front().flags, 2);
  EXPECT_EQ(window.left, 10);
  EXPECT_EQ(window.top, 20);
  // The mode was poDesigned by then, so the default state is normal.
  EXPECT_THAT(window.states_set, ElementsAre(TWindowState::wsNormal));
}

TEST_F(FormStorageTest, SuffixFollowsTheScreenSizeOfTheMoment) {
  profile.Set("NormPos(1024x768)", "10,20,30,40");
  profile.Set("NormPos(1280x1024)", "50,60,70,80");
  window.screen = {1024, 768};
  Start();
  EXPECT_EQ(window.left, 10);
  // The store asks for the screen size again instead of keeping the one from the restore. It
  // writes a new entry for 1920 x 1080 and leaves those of other sizes alone, so each screen keeps
  // its own position.
  window.screen = {1920, 1080};
  storage.OnCloseQuery();
  EXPECT_EQ(profile.Get("NormPos(1920x1080)"), "10,20,350,337");
  EXPECT_EQ(profile.Get("NormPos(1280x1024)"), "50,60,70,80");
}

// ---- Showing ------------------------------------------------------------------

TEST_F(FormStorageTest, CentresAWindowStillSetToCentre) {
  struct Case {
    ScreenSize screen;
    std::int32_t width, height;
    std::int32_t left, top;
  };
  // Halves are cut in both directions: 941 / 2 gives 470 and 707 / 2 gives 353. A window larger
  // than the screen goes to 0 in that direction instead of a negative place; 300 - 340 would give
  // -20.
  const Case cases[] = {
      {{1280, 1024}, 340, 317, 470, 353},
      {{1281, 1025}, 340, 318, 470, 353},
      {{300, 200}, 340, 317, 0, 0},
      {{341, 1024}, 340, 2000, 0, 0},
  };
  for (const Case& c : cases) {
    Rig r;
    r.file_exists = false;
    r.window.screen = c.screen;
    r.window.width = c.width;
    r.window.height = c.height;
    r.storage.FormCreate(kPath);
    EXPECT_EQ(r.window.position, TPosition::poScreenCenter);
    r.storage.OnShow();
    EXPECT_THAT(r.window.bounds_set, ElementsAre(Pair(c.left, c.top)));
    EXPECT_EQ(r.window.position, TPosition::poDesigned);
  }
}

// Active switches off the restore and both stores, but not the centring, which belongs to the
// showing itself.
TEST_F(FormStorageTest, InactiveStorageNeitherRestoresNorStores) {
  storage.Active = false;
  file_exists = false;
  profile.Set("ComboBox1_Text", "12");
  profile.Set("ShowCmd", "3");
  Start();
  EXPECT_EQ(controls.length_text, "8");
  EXPECT_THAT(window.states_set, IsEmpty());
  EXPECT_THAT(window.bounds_set, ElementsAre(Pair(470, 353)));
  storage.OnCloseQuery();
  storage.OnDestroy();
  EXPECT_THAT(profile.writes, IsEmpty());
}

TEST_F(FormStorageTest, WithoutAFileTheWindowOpensCentredAndNothingIsReadOrWritten) {
  file_exists = true;  // whatever a path might name, there is none
  profile.Set("ShowCmd", "3");
  profile.Set("NormPos", "10,20,350,337");
  // Differs from FormCreate with a file that does not exist: there entries are still read and
  // later stored, here the profile is not touched at all, not even flushed.
  storage.FormCreateWithoutFile();
  EXPECT_EQ(window.position, TPosition::poScreenCenter);
  storage.OnShow();
  window.visible = true;
  EXPECT_THAT(window.bounds_set, ElementsAre(Pair(470, 353)));
  EXPECT_THAT(window.states_set, IsEmpty());
  storage.OnCloseQuery();
  storage.OnDestroy();
  EXPECT_EQ(profile.reads, 0);
  EXPECT_THAT(profile.writes, IsEmpty());
  EXPECT_EQ(profile.flushed.size(), 0u);
  EXPECT_THAT(errors.messages, IsEmpty());
}

TEST_F(FormStorageTest, RestoreEndsWithTheHiddenPlacementAndFrameOffset) {
  Start();
  const Placement& last = window.placements_set.back();
  // The command 0 keeps the hidden window hidden, so that the placement does not show it before
  // its time. The maximised position is the dialog frame of 3 x 4 negated.
  EXPECT_EQ(last.show_cmd, 0);
  EXPECT_EQ(last.max_position.x, -3);
  EXPECT_EQ(last.max_position.y, -4);
  EXPECT_TRUE(storage.RestoreDone());
  EXPECT_FALSE(storage.StoreDone());
}

TEST_F(FormStorageTest, RestoreOfAVisibleWindowKeepsItsShowCommand) {
  window.visible = true;
  profile.Set("NormPos", "10,20,30,40");
  profile.Set("ShowCmd", "1");
  storage.FormCreate(kPath);
  storage.OnShow();
  ASSERT_EQ(window.placements_set.size(), 2u);
  EXPECT_EQ(window.placements_set[0].show_cmd, 1);
  EXPECT_EQ(window.placements_set[1].show_cmd, 1);
}

// A negative version skips position, state and controls, yet the restore counts as completed. The
// close may therefore store, and it replaces the version with 0.
TEST_F(FormStorageTest, VersionBelowZeroRestoresNothing) {
  profile.Set("FormVersion", "-1");
  profile.Set("NormPos", "10,20,30,40");
  profile.Set("ShowCmd", "3");
  profile.Set("ComboBox1_Text", "12");
  profile.Set("RadioGroup1_ItemIndex", "0");
  Start();
  EXPECT_EQ(window.placements_set.size(), 1u);  // only the restore's last step
  EXPECT_THAT(window.states_set, IsEmpty());    // the state stays as it was
  EXPECT_EQ(window.state, TWindowState::wsNormal);
  EXPECT_EQ(controls.length_text, "8");
  EXPECT_EQ(controls.preference, 2);
  EXPECT_TRUE(storage.RestoreDone());
  storage.OnCloseQuery();
  EXPECT_EQ(profile.Get("FormVersion"), "0");
}

// ---- Control values ---------------------------------------------------------

TEST_F(FormStorageTest, RestoresControlValues) {
  struct Case {
    std::optional<std::string> text, index;
    std::string expected_text;
    std::int32_t expected_index;
  };
  // Text loses blanks and control characters at both ends but keeps those inside. An index that is
  // empty or unreadable becomes 0, and "$1" and "0x1" are read as hexadecimal. A missing entry
  // differs from an empty one: it leaves the control at its starting value. In the last case the
  // literal is split because "\x015" would be read as a single escape.
  const Case cases[] = {
      {"  12 ", "7", "12", 3},
      {"abc", "-5", "abc", -1},
      {"\t12\r\n", "x", "12", 0},
      {"", "", "", 0},
      {std::nullopt, std::nullopt, "8", 2},
      {"é ", " 1 ", "é", 1},
      {"1 2", "$1", "1 2", 1},
      {"\x01"
       "5",
       "0x1", "5", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("missing") + " / " + c.index.value_or("missing"));
    Rig r;
    if (c.text) r.profile.Set("ComboBox1_Text", *c.text);
    if (c.index) r.profile.Set("RadioGroup1_ItemIndex", *c.index);
    r.storage.FormCreate(kPath);
    r.storage.OnShow();
    EXPECT_EQ(r.controls.length_text, c.expected_text);
    EXPECT_EQ(r.controls.preference, c.expected_index);
  }
}

// Unlike an error in the version or the placement, one in a control value is swallowed without a
// report. The other control is still restored and the run may store.
TEST_F(FormStorageTest, ErrorInOneControlValueIsDroppedAndSpareTheOther) {
  profile.Set("ComboBox1_Text", "12");
  profile.Set("RadioGroup1_ItemIndex", "0");
  profile.throw_on_read = "ComboBox1_Text";
  Start();
  EXPECT_EQ(controls.length_text, "8");
  EXPECT_EQ(controls.preference, 0);
  EXPECT_THAT(errors.messages, IsEmpty());
  EXPECT_TRUE(storage.RestoreDone());
  storage.OnCloseQuery();
  EXPECT_TRUE(storage.StoreDone());
}

// ---- Storing ------------------------------------------------------------------

TEST_F(FormStorageTest, FirstStartStoresTheElevenEntriesInOrder) {
  file_exists = false;
  Start();
  storage.OnCloseQuery();
  // The position is the centred one: 470 + 340 = 810 and 353 + 317 = 670. The -3,-4 was left by
  // the restore's last step. Visible does not follow the window, which is shown at this point: a
  // store on the close request writes 0, one at the destruction writes 1.
  EXPECT_THAT(
      profile.writes,
      ElementsAre(Pair("FormVersion", "0"), Pair("Flags", "0"), Pair("ShowCmd", "1"), Pair("PixelsPerInch", "96"),
                  Pair("MinMaxPos(1280x1024)", "-1,-1,-3,-4"), Pair("MinMaxPos", "-1,-1,-3,-4"),
                  Pair("NormPos(1280x1024)", "470,353,810,670"), Pair("NormPos", "470,353,810,670"),
                  Pair("Visible", "0"), Pair("ComboBox1_Text", "8"), Pair("RadioGroup1_ItemIndex", "2")));
  EXPECT_EQ(profile.flushed.size(), 2u);  // the restore's and the store's
  EXPECT_TRUE(storage.StoreDone());
  EXPECT_THAT(errors.messages, IsEmpty());

  // A completed store on the close request leaves nothing to the destruction.
  storage.OnDestroy();
  EXPECT_EQ(profile.writes.size(), 11u);
}

TEST_F(FormStorageTest, UnknownPlaceLeavesThePositionEntriesAsStoredAndStoresTheRest) {
  // A window whose place the program cannot know (on Wayland it reads as the
  // frame around 0,0), once maximised, with other control values.
  profile.Set("PixelsPerInch", "96");
  profile.Set("MinMaxPos(1280x1024)", "-1, -1,-3,-4");
  profile.Set("NormPos(1280x1024)", "$64,80,440,397 ");
  profile.Set("NormPos(800x600)", "10,10,350,327");
  window.ppi = 192;  // a density the stored position was not stored at
  window.placement_known = false;
  Start();
  window.left = -3;
  window.top = -30;
  window.state = TWindowState::wsMaximized;
  controls.length_text = "14";
  storage.OnCloseQuery();
  // PixelsPerInch is left out along with the positions, because it tells at which density they
  // were stored: 192 written beside a position from 96 would let that position pass the density
  // check at the next start.
  EXPECT_THAT(profile.writes,
              ElementsAre(Pair("FormVersion", "0"), Pair("Flags", "0"), Pair("ShowCmd", "3"), Pair("Visible", "0"),
                          Pair("ComboBox1_Text", "14"), Pair("RadioGroup1_ItemIndex", "2")));
  // The odd spelling, with a "$" and a blank at the end, shows that the entry was not read and
  // written back in another form.
  EXPECT_EQ(profile.Get("NormPos(1280x1024)"), "$64,80,440,397 ");
  EXPECT_EQ(profile.Get("PixelsPerInch"), "96");
  EXPECT_TRUE(storage.StoreDone());

  // The destruction's store follows the same rule.
  Rig r;
  // ShowCmd is 3 below although nothing was stored, since the file exists and the default state is
  // then maximised.
  r.window.placement_known = false;
  r.Start();
  r.window.visible = false;
  r.storage.OnDestroy();
  EXPECT_THAT(r.profile.writes,
              ElementsAre(Pair("FormVersion", "0"), Pair("Flags", "0"), Pair("ShowCmd", "3"), Pair("Visible", "1"),
                          Pair("ComboBox1_Text", "8"), Pair("RadioGroup1_ItemIndex", "2")));
}

TEST_F(FormStorageTest, StoresTheControlValuesAsTheyStand) {
  struct Case {
    std::string text;
    std::int32_t index;
    std::string stored_text, stored_index;
  };
  // The text is trimmed before it is stored, and text that is itself in quotes gets another pair
  // around it. No selection is stored as -1.
  const Case cases[] = {{" 12\t", 0, "12", "0"}, {"", -1, "", "-1"}, {"\"5\"", 3, "\"\"5\"\"", "3"}};
  for (const Case& c : cases) {
    Rig r;
    r.storage.FormCreate(kPath);
    r.storage.OnShow();
    r.controls.length_text = c.text;
    r.controls.preference = c.index;
    r.storage.OnCloseQuery();
    EXPECT_EQ(r.profile.Get("ComboBox1_Text"), c.stored_text);
    EXPECT_EQ(r.profile.Get("RadioGroup1_ItemIndex"), c.stored_index);
  }
}

TEST_F(FormStorageTest, NamedSectionTakesThePlaceOfTheClassName) {
  storage.IniSection = "Fenetre";
  // The entry goes straight into the map because Set takes no section; the map's keys are in lower
  // case. Get likewise looks under the usual section and must find nothing there.
  profile.entries[{"fenetre", "combobox1_text"}] = "15";
  Start();
  EXPECT_EQ(controls.length_text, "15");
  storage.OnCloseQuery();
  EXPECT_EQ(profile.entries.count({"fenetre", "visible"}), 1u);
  EXPECT_FALSE(profile.Get("Visible"));
}

TEST_F(FormStorageTest, DestructionWithoutACloseStoreWritesVisibleOne) {
  Start();
  // Visible is stored as 1 below although the window is hidden by now.
  window.visible = false;
  storage.OnDestroy();
  EXPECT_EQ(profile.writes.size(), 11u);
  EXPECT_EQ(profile.Get("Visible"), "1");
  EXPECT_FALSE(storage.StoringOnDestroy());
  EXPECT_TRUE(storage.StoreDone());
}

// The display gone, the values are stored once more as at the destruction,
// even after a completed store, and the destruction then stores no more.
TEST_F(FormStorageTest, DisplayGoneStoresAgainAfterACompletedStore) {
  Start();
  storage.OnCloseQuery();
  ASSERT_EQ(profile.Get("Visible"), "0");
  controls.length_text = "15";
  storage.OnDisplayGone();
  // Two full stores of eleven entries each. OnDisplayGone does not stop at a completed store, so
  // the text changed after the close request still gets out.
  EXPECT_EQ(profile.writes.size(), 22u);
  EXPECT_EQ(profile.Get("Visible"), "1");
  EXPECT_EQ(profile.Get("ComboBox1_Text"), "15");
  EXPECT_TRUE(storage.StoreDone());
  storage.OnDestroy();
  EXPECT_EQ(profile.writes.size(), 22u);
  EXPECT_THAT(errors.messages, IsEmpty());
}

// Without a showing there was no restore, and storing would replace the saved values with the ones
// the window was created with.
TEST_F(FormStorageTest, NeverShownWindowStoresNothing) {
  storage.FormCreate(kPath);
  storage.OnCloseQuery();
  storage.OnDestroy();
  EXPECT_THAT(profile.writes, IsEmpty());
  EXPECT_THAT(errors.messages, IsEmpty());
}

TEST_F(FormStorageTest, MinimisedApplicationStoresShowCmdTwo) {
  struct Case {
    bool main_window;
    std::string show_cmd;
  };
  // The fake's own state is not minimised in either case. For the main window the minimised
  // application decides and gives 2; another window stores its own state, which is normal and
  // gives 1.
  for (const Case& c : {Case{true, "2"}, Case{false, "1"}}) {
    Rig r;
    r.window.main_window = c.main_window;
    r.storage.FormCreate(kPath);
    r.storage.OnShow();
    r.window.app_minimized = true;
    r.storage.OnCloseQuery();
    EXPECT_EQ(r.profile.Get("ShowCmd"), c.show_cmd);
  }
}

TEST_F(FormStorageTest, StoreAfterARestoreOfAMaximisedWindow) {
  profile.Set("ShowCmd", "3");
  profile.Set("NormPos", "10,20,30,40");
  Start();
  storage.OnCloseQuery();
  EXPECT_EQ(profile.Get("ShowCmd"), "3");
  // The normal rectangle is stored even while the window is maximised, so the next start knows
  // where to put it back. It goes under both names although only the plain one was there before.
  EXPECT_EQ(profile.Get("NormPos"), "10,20,350,337");
  EXPECT_EQ(profile.Get("NormPos(1280x1024)"), "10,20,350,337");
}

// ---- Failures -------------------------------------------------------------------

TEST_F(FormStorageTest, FailedWriteAtCloseIsReportedAndTriedAgainOnDestruction) {
  Start();
  // Three writes succeed and the fourth throws, which is why exactly three keys are recorded.
  profile.writes_before_failure = 3;
  storage.OnCloseQuery();
  const std::string message = std::string("Impossible d'écrire dans ") + kPath;
  EXPECT_THAT(errors.messages, ElementsAre(message));
  EXPECT_THAT(WrittenKeys(), ElementsAre("FormVersion", "Flags", "ShowCmd"));
  EXPECT_FALSE(storage.StoreDone());
  EXPECT_EQ(profile.flushed.size(), 2u);  // the file was closed all the same

  window.visible = false;
  storage.OnDestroy();
  EXPECT_THAT(errors.messages, ElementsAre(message, message));
  // The failed store did not set StoreDone, so the destruction tries again. No write is left to
  // succeed by then, so it fails at its first entry, adds no key and reports the same message
  // again.
  EXPECT_EQ(profile.writes.size(), 3u);
  EXPECT_FALSE(storage.StoreDone());
  EXPECT_FALSE(storage.StoringOnDestroy());
}

TEST_F(FormStorageTest, FailedFlushAtCloseIsReported) {
  Start();
  profile.flush_failures = 1;
  storage.OnCloseQuery();
  EXPECT_THAT(errors.messages, ElementsAre(std::string("flush ") + kPath));
  EXPECT_EQ(profile.writes.size(), 11u);
  EXPECT_TRUE(storage.StoreDone());  // every entry went out before the flush
  storage.OnDestroy();
  EXPECT_EQ(profile.writes.size(), 11u);
}

TEST_F(FormStorageTest, FailedWriteReportsTheFirstErrorOnly) {
  Start();
  profile.writes_before_failure = 0;
  // Two errors occur in one store. The flush is still tried after the failed write, as the count
  // below shows, but its own error must not hide or follow the first.
  profile.flush_failures = 1;  // the close after the failure fails as well
  storage.OnCloseQuery();
  EXPECT_THAT(errors.messages, ElementsAre(std::string("Impossible d'écrire dans ") + kPath));
  EXPECT_EQ(profile.flushed.size(), 2u);
}

// An error in the version read or the placement half ends the restore: it is
// reported, nothing more is restored, and nothing is stored for the run.
TEST_F(FormStorageTest, ErrorInTheRestoreStoresNothingForTheRun) {
  // An empty key: the window's placement cannot be read.
  const std::string keys[] = {"FormVersion", "Flags", "MinMaxPos(1280x1024)", "NormPos", "PixelsPerInch",
                              "ShowCmd",     ""};
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    Rig r;
    r.profile.Set("ComboBox1_Text", "12");
    r.profile.throw_on_read = key;
    r.window.placement_throws = key.empty();
    r.storage.FormCreate(kPath);
    r.storage.OnShow();
    EXPECT_EQ(r.errors.messages.size(), 1u);
    EXPECT_FALSE(r.storage.RestoreDone());
    EXPECT_THAT(r.window.states_set, IsEmpty());
    EXPECT_THAT(r.window.placements_set, IsEmpty());
    EXPECT_EQ(r.controls.length_text, "8");
    EXPECT_EQ(r.profile.flushed.size(), 1u);              // closed all the same
    EXPECT_EQ(r.window.position, TPosition::poDesigned);  // the show goes on

    // The window can be read again from here on, so it is the failed restore that keeps the store
    // from writing, not a second failure. Storing now would replace good entries with values that
    // were never restored.
    r.window.placement_throws = false;
    r.storage.OnCloseQuery();
    r.storage.OnDestroy();
    EXPECT_THAT(r.profile.writes, IsEmpty());
    EXPECT_EQ(r.errors.messages.size(), 1u);
  }
}

TEST_F(FormStorageTest, FailedFlushAfterTheRestoreIsReportedButTheRunStores) {
  profile.flush_failures = 1;
  profile.Set("ComboBox1_Text", "12");
  Start();
  EXPECT_EQ(errors.messages.size(), 1u);
  // The values had been applied before the flush failed, so the restore counts as completed and
  // the close stores all eleven entries.
  EXPECT_TRUE(storage.RestoreDone());
  EXPECT_EQ(controls.length_text, "12");
  storage.OnCloseQuery();
  EXPECT_EQ(profile.writes.size(), 11u);
}

TEST_F(FormStorageTest, RestoreClearsStoreDone) {
  Start();
  storage.OnCloseQuery();
  EXPECT_TRUE(storage.StoreDone());
  // A second showing restores again and starts a new round, so a later close or destruction has to
  // store again.
  storage.OnShow();
  EXPECT_FALSE(storage.StoreDone());
}

}  // namespace
}  // namespace vantoril
