// The viewer chain without a device: mode enumeration through a fake
// adapter, debug lines, the dialog tree's drawing order, helpers.
#include "MOSKCommon/Vgk/VGK_3DViewer.h"
#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace VGK;

namespace {

// An adapter with fixed caps that takes every format as a display format.
class FakeDirect3D : public IDirect3D9 {
 public:
  // Frees nothing, as the fake lives on the test's stack. The tests declare it before the viewer,
  // so it is still there when the viewer is destroyed.
  unsigned long Release() override { return 0; }
  UINT GetAdapterCount() override { return adapters; }
  HRESULT GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
    std::memset(id, 0, sizeof *id);
    return D3D_OK;
  }
  HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* mode) override {
    *mode = {1024, 768, 60, D3DFMT_X8R8G8B8};
    return D3D_OK;
  }
  // Refuses every format to the reference device unless refUsable is set, so the enumeration ends
  // with the hardware device alone.
  HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE type, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT) override {
    return type == D3DDEVTYPE_REF && !refUsable ? D3DERR_NOTAVAILABLE : D3D_OK;
  }
  HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override { return D3D_OK; }
  HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9* caps) override {
    // Everything but DevCaps stays zero, so a test steers the choice of vertex processing through
    // devCaps.
    std::memset(caps, 0, sizeof *caps);
    caps->DevCaps = devCaps;
    return D3D_OK;
  }
  HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice9**) override {
    return E_FAIL;
  }
  UINT adapters = 1;
  DWORD devCaps = 0;
  bool refUsable = false;
};

// Puts a fixed mode list in place of the adapter's for either viewer class, given as Base. The
// same list answers every adapter and every format.
template <typename Base>
class FakeModes : public Base {
 public:
  std::vector<D3DDISPLAYMODE> ListAdapterModes(UINT, D3DFORMAT) override { return modes; }
  std::vector<D3DDISPLAYMODE> modes;
};

std::vector<std::pair<UINT, UINT>> Sizes(const D3DDeviceInfo& dev) {
  std::vector<std::pair<UINT, UINT>> out;
  for (const D3DModeInfo& m : dev.Modes) out.emplace_back(m.Width, m.Height);
  return out;
}

}  // namespace

// A mode needs at least 640 columns and 400 rows: 640 x 400 stays, while 639 x 480, 800 x 399 and
// 320 x 240 go. 1024 x 768 at 75 Hz counts as a duplicate of the one at 60, since the refresh rate
// does not set modes apart. Eight modes become four, ordered by width, then height.
TEST(ViewerModes, SmallModesAndDuplicatesDroppedThenSorted) {
  FakeDirect3D d3d;
  FakeModes<CD3DViewer> viewer;
  viewer.SetDirect3D(&d3d);
  viewer.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_X8R8G8B8}, {1024, 768, 75, D3DFMT_X8R8G8B8},
                  {320, 240, 60, D3DFMT_X8R8G8B8},  {800, 399, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8},
                  {640, 400, 60, D3DFMT_X8R8G8B8},  {639, 480, 60, D3DFMT_X8R8G8B8}};
  // 2 is the answer when a usable adapter was found; with none it is 1, as the next test shows.
  EXPECT_EQ(viewer.EnumerateAdapters(), 2);
  ASSERT_EQ(viewer.AdapterCount, 1u);
  ASSERT_EQ(viewer.Adapters[0].DeviceCount, 1u);  // the reference device offers no format here
  const D3DDeviceInfo& dev = viewer.Adapters[0].Devices[0];
  EXPECT_STREQ(dev.Name, "HAL");
  EXPECT_EQ(Sizes(dev), (std::vector<std::pair<UINT, UINT>>{{640, 400}, {640, 480}, {800, 600}, {1024, 768}}));
  EXPECT_EQ(dev.CurrentMode, 1u);  // 640 x 480
  EXPECT_EQ(dev.Modes[0].Behavior, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
}

TEST(ViewerModes, ModeTableHoldsAHundredAndNoAdapterGivesOne) {
  FakeDirect3D d3d;
  FakeModes<CD3DViewer> viewer;
  viewer.SetDirect3D(&d3d);
  // Widths 640 to 789, all different and wide enough, so only the table's limit can bring 150 down
  // to 100.
  for (UINT i = 0; i < 150; ++i) viewer.modes.push_back({640 + i, 480, 60, D3DFMT_X8R8G8B8});
  viewer.EnumerateAdapters();
  EXPECT_EQ(viewer.Adapters[0].Devices[0].Modes.size(), 100u);
  // The second enumeration must start afresh: the adapter found by the first may not linger.
  viewer.modes.clear();
  EXPECT_EQ(viewer.EnumerateAdapters(), 1);
  EXPECT_EQ(viewer.AdapterCount, 0u);
}

TEST(ViewerModes, BehaviourChoiceByCapsAndViewer) {
  struct Case {
    const char* name;
    DWORD caps;
    bool frontEndViewer;
    DWORD expected;
  };
  // The transform cap decides between hardware and software processing. The pure device is added
  // for the base viewer only; the front-end viewer leaves it out even where the caps offer it.
  const Case cases[] = {
      {"pure device, base viewer", D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE, false,
       D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING},
      {"pure device, front-end viewer", D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE, true,
       D3DCREATE_HARDWARE_VERTEXPROCESSING},
      {"hardware without pure", D3DDEVCAPS_HWTRANSFORMANDLIGHT, true, D3DCREATE_HARDWARE_VERTEXPROCESSING},
      {"no hardware transform", 0, true, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDirect3D d3d;
    d3d.devCaps = c.caps;
    FakeModes<CD3DViewer> base;
    FakeModes<CQ_3DViewer> frontEnd;
    // The cast gives both branches one type, so the reference binds to the chosen viewer itself
    // and not to a copy; virtual calls then reach the right class.
    CD3DViewer& viewer = c.frontEndViewer ? static_cast<CD3DViewer&>(frontEnd) : base;
    base.modes = frontEnd.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}};
    viewer.SetDirect3D(&d3d);
    viewer.EnumerateAdapters();
    ASSERT_EQ(viewer.AdapterCount, 1u);
    EXPECT_EQ(viewer.Adapters[0].Devices[0].Modes[0].Behavior, c.expected);
  }
}

TEST(ViewerModes, DefaultModePrefersSixteenBitSixFortyByFourEighty) {
  CD3DViewer viewer;
  D3DDeviceInfo dev;
  // Three modes share the size 640 x 480. The 16-bit one at index 2 must win over a 32-bit one
  // before it and one after it, so taking the first or the last match would fail.
  dev.Modes = {{800, 600, 0, D3DFMT_X8R8G8B8},
               {640, 480, 0, D3DFMT_X8R8G8B8},
               {640, 480, 0, D3DFMT_R5G6B5},
               {640, 480, 0, D3DFMT_A8R8G8B8}};
  viewer.PickDefaultMode(dev);
  EXPECT_EQ(dev.CurrentMode, 2u);
  dev.Modes = {{800, 600, 0, D3DFMT_X8R8G8B8}, {1024, 768, 0, D3DFMT_X8R8G8B8}};
  // Set to something other than 0, to show that without a 640 x 480 mode the choice goes back to
  // the first mode.
  dev.CurrentMode = 1;
  viewer.PickDefaultMode(dev);
  EXPECT_EQ(dev.CurrentMode, 0u);
}

// ------------------------------------------------------------- debug lines

namespace {

struct TextCall {
  int x, y;
  std::string text;
  D3DCOLOR colour;
};

class RecordingViewer : public CQ_3DProjectViewer {
 public:
  int DrawDebugText(int x, int y, const std::string& text, D3DCOLOR colour) override {
    texts.push_back({x, y, text, colour});
    return 16;
  }
  // A null object is recorded as "?", so it shows up in the compared list and does not crash the
  // test.
  void DrawObject(CQ_NamedObject* object) override { drawn.push_back(object ? object->GetName() : "?"); }
  std::vector<TextCall> texts;
  std::vector<std::string> drawn;
};

}  // namespace

TEST(ViewerDebugLines, KeepsTheNewestTwentyFiveAndDrawsThemDownwards) {
  RecordingViewer viewer;
  for (int i = 0; i < 26; ++i) viewer.AddDebugLine("line " + std::to_string(i));
  ASSERT_EQ(viewer.DebugLines.size(), 25u);
  EXPECT_EQ(viewer.DebugLines.front(), "line 1");
  viewer.DrawDebugLines();
  ASSERT_EQ(viewer.texts.size(), 50u);
  EXPECT_EQ(viewer.texts[0].y, 3);  // the shadow, one pixel lower and right
  EXPECT_EQ(viewer.texts[0].x, 9);
  EXPECT_EQ(viewer.texts[0].colour, 0xFF000000u);
  EXPECT_EQ(viewer.texts[1].y, 2);
  EXPECT_EQ(viewer.texts[1].x, 8);
  EXPECT_EQ(viewer.texts[1].colour, 0xFFFFFF00u);
  EXPECT_EQ(viewer.texts[1].text, "line 1");
  EXPECT_EQ(viewer.texts[49].y, 434);
  EXPECT_EQ(viewer.texts[49].text, "line 25");
  viewer.texts.clear();
  viewer.ShowDebugLines = false;
  viewer.DrawDebugLines();
  EXPECT_TRUE(viewer.texts.empty());
}

// Fractions are cut off, not rounded: 10.9 puts the text at 10 and its shadow at 11, where
// rounding would give 11 and 12.
TEST(ViewerDebugLines, ShadowedTextDrawsBlackThenColour) {
  RecordingViewer viewer;
  viewer.DrawShadowedText(10.9f, 20.2f, "x", 0xFF00FF00u);
  ASSERT_EQ(viewer.texts.size(), 2u);
  EXPECT_EQ(viewer.texts[0].x, 11);
  EXPECT_EQ(viewer.texts[0].y, 21);
  EXPECT_EQ(viewer.texts[1].x, 10);
  EXPECT_EQ(viewer.texts[1].colour, 0xFF00FF00u);
}

// ------------------------------------------------------------- dialog tree

namespace {

// Both calls come before the read: the classes have to be registered when the text names them, and
// the reset is static, so it concerns state that outlives a single test.
bool LoadProjectText(CQ_Project& project, const std::string& text) {
  RegisterFrontEndClasses();
  CQ_Tokenizer::ResetOnceForTests();
  return project.ReadFromText(text);
}

}  // namespace

TEST(ViewerDialogTree, ParentsBeforeChildrenInListOrder) {
  CQ_Project project;
  // The colons give the depth. A1 is declared after B but stands under A, so the expected order
  // can only come from the hierarchy, not from the declarations.
  ASSERT_TRUE(LoadProjectText(project,
                              "Project P {\n"
                              " Dialog D { }\n Box A { }\n Box B { }\n Box A1 { }\n Box C { }\n"
                              " Hierarchie {\n  D\n  :A\n  ::A1\n  :B\n  :C\n }\n"
                              "}\n"));
  RecordingViewer viewer;
  viewer.SetProject(&project);
  viewer.DrawDialogTree(project.Hierarchie.find("D"));
  EXPECT_EQ(viewer.drawn, (std::vector<std::string>{"D", "A", "A1", "B", "C"}));
  viewer.drawn.clear();
  // find gives end() for an unknown name, so its result may be passed on unchecked.
  viewer.DrawDialogTree(project.Hierarchie.end());
  EXPECT_TRUE(viewer.drawn.empty());
}

TEST(ViewerDialogTree, ACycleEndsWhereItReturnsToItsPath) {
  CQ_Project project;
  ASSERT_TRUE(LoadProjectText(project, "Project P {\n Dialog D { }\n Box A { }\n Box B { }\n}\n"));
  // From D the walk goes to A and on to B, whose children A and D are both on the current path
  // already and are skipped. Gone has no object and leaves no trace in the list.
  project.Hierarchie["D"].Children = {"A"};
  project.Hierarchie["A"].Children = {"B", "Gone"};
  project.Hierarchie["B"].Children = {"A", "D"};
  project.Hierarchie["Gone"];  // in the hierarchy, but no object of that name
  RecordingViewer viewer;
  viewer.SetProject(&project);
  viewer.DrawDialogTree(project.Hierarchie.find("D"));
  EXPECT_EQ(viewer.drawn, (std::vector<std::string>{"D", "A", "B"}));
}

// A child listed under two parents (a shared frame, say) is drawn under
// each, with its own children each time.
TEST(ViewerDialogTree, AChildUnderTwoParentsIsDrawnUnderEach) {
  CQ_Project project;
  ASSERT_TRUE(LoadProjectText(project, "Project P {\n Dialog D { }\n Box A { }\n Box B { }\n Box S { }\n"
                                       " Box T { }\n}\n"));
  // S was drawn under A but is not on the path D, B when the walk meets it again. A check against
  // all nodes seen so far would lose the second S and T.
  project.Hierarchie["D"].Children = {"A", "B"};
  project.Hierarchie["A"].Children = {"S"};
  project.Hierarchie["B"].Children = {"S"};
  project.Hierarchie["S"].Children = {"T"};
  project.Hierarchie["T"];
  RecordingViewer viewer;
  viewer.SetProject(&project);
  viewer.DrawDialogTree(project.Hierarchie.find("D"));
  EXPECT_EQ(viewer.drawn, (std::vector<std::string>{"D", "A", "S", "T", "B", "S", "T"}));
}

// Shared children on every level would double the draws per level: the walk
// stops at a bound instead of holding the frame.
TEST(ViewerDialogTree, SharedChildrenLevelAfterLevelStayBounded) {
  CQ_Project project;
  std::string text = "Project P {\n Dialog D { }\n";
  for (int i = 0; i < 40; ++i) text += " Box L" + std::to_string(i) + "a { }\n Box L" + std::to_string(i) + "b { }\n";
  ASSERT_TRUE(LoadProjectText(project, text + "}\n"));
  project.Hierarchie["D"].Children = {"L0a", "L0b"};
  // Both nodes of a level have both nodes of the next as children. No name repeats along a path,
  // so the cycle check does not help: unbounded, 40 levels and D would take 2^41 - 1 draws.
  for (int i = 0; i < 40; ++i) {
    const std::string next = "L" + std::to_string(i + 1);
    for (const char* side : {"a", "b"})
      project.Hierarchie["L" + std::to_string(i) + side].Children =
          i + 1 < 40 ? std::vector<std::string>{next + "a", next + "b"} : std::vector<std::string>{};
  }
  RecordingViewer viewer;
  viewer.SetProject(&project);
  viewer.DrawDialogTree(project.Hierarchie.find("D"));
  // The exact count pins the bound at 65536 draws.
  EXPECT_EQ(viewer.drawn.size(), static_cast<std::size_t>(1 << 16));
}

TEST(ViewerHelpers, PremultiplyAlphaTruncates) {
  // Each colour channel is multiplied by alpha and divided by 255; alpha stays. With alpha 0x80,
  // 0xFF gives 128, 0x80 gives 64.25, cut to 64, and 1 gives 0.5, cut to 0. Dividing by 256 would
  // turn opaque white into 0xFE.
  const std::pair<D3DCOLOR, D3DCOLOR> cases[] = {{0xFFFFFFFFu, 0xFFFFFFFFu},
                                                 {0x80FF8001u, 0x80804000u},
                                                 {0x00FFFFFFu, 0x00000000u},
                                                 {0x01FFFFFFu, 0x01010101u}};
  for (auto [in, out] : cases) EXPECT_EQ(PremultiplyAlpha(in), out) << std::hex << in;
}

TEST(ViewerHelpers, InverseOfTheViewUndoesIt) {
  // The eye at z = -1 looks along +z with y up, so the rotation is the identity and only the
  // translation in row 3 is left.
  const D3DMATRIX view = LookAtLH({0, 0, -1}, {0, 0, 0}, {0, 1, 0});
  D3DMATRIX inverse{};
  ASSERT_TRUE(InvertMatrix(view, inverse));
  // The view moves z by +1; its inverse moves it back.
  EXPECT_FLOAT_EQ(inverse.m[3][2], -1.0f);
  D3DMATRIX zero{};
  // A zero matrix has determinant 0 and so no inverse, which the return value reports.
  EXPECT_FALSE(InvertMatrix(zero, inverse));
}
