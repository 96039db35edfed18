// The car viewer on the game's device with the sample cars and data set:
// image and texture sizes, the viewer table, commands, the fade and the
// load-skipping of an unchanged set, ticket order with an injected load
// start, the logo paths, the spin angle, render targets around a device
// reset, a failed car, pictures of every sample car, and two viewers loading
// on their threads while the main thread keeps drawing.
#include "models/ModelTestDevice.h"

#include "MOSKCommon/Vgk/VGK_Element.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "MOSKCommon/Vgk/VGK_Ressource.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "input/Controllers.h"
#include "platform/Path.h"
#include "platform/Time.h"
#include "player/CarViewer.h"
#include "race/RaceSession.h"
#include "support/Pictures.h"
#include "system/TextTokenizer.h"
#include "system/main/mainX.h"
#include "vehicles/SampleCarData.h"
#include "vehicles/SampleCars.h"
#include "world/Weather.h"
#include "support/ContentCache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace {

std::atomic<DWORD> gNow{1000};
DWORD FakeClock() { return gNow.fetch_add(25) + 25; }  // every reading 25 ms later

std::vector<CarViewerState*> gStarted;
void RecordStart(CarViewerState* st) { gStarted.push_back(st); }
int gSyncStarts = 0;
void LoadAtOnce(CarViewerState* st) {
  ++gSyncStarts;
  ViewerLoadThread(st);
}

class CarViewerTest : public ModelDeviceTest {
 protected:
  void SetUp() override {
    ModelDeviceTest::SetUp();
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleCars, dir_.Path()));
    VGK::BuildSampleDataSet(ds_);
    SetOptionDataSet(&ds_);
    ResetViewerTicketsForTest();
    gStarted.clear();
    gSyncStarts = 0;
    SetViewerLoadStarterForTest(LoadAtOnce);
    plat::SetTickSourceForTest(FakeClock);
    MouseMovement[0] = 0;
    ViewerEnvironmentCubesBuilt = false;
  }
  void TearDown() override {
    images_.clear();  // each image detaches its viewer
    for (CarViewerRecord* r : CarViewers) EXPECT_EQ(r, nullptr);
    SetViewerLoadStarterForTest(nullptr);
    plat::SetTickSourceForTest(nullptr);
    LogoList = nullptr;
    SetOptionDataSet(nullptr);
    ModelDeviceTest::TearDown();
  }

  // A recorded load still running (a failed check can leave one) would hold
  // its viewer forever: run it to its end.
  void FinishRecordedLoads() {
    for (auto& image : images_)
      if (CarViewerRecord* r = image->GetCarViewer())
        if (r->State && r->State->Loading && !r->State->Thread) ViewerLoadThread(r->State);
  }
  VGK::CQ_Image* Image(float w = 150, float h = 100) {
    images_.push_back(std::make_unique<VGK::CQ_Image>());
    images_.back()->SetSize({w, h, 0});
    return images_.back().get();
  }
  // A cell that exists, its column grown when needed.
  VGK::CNDVariant& Cell(int table, int column, int row) {
    VGK::CQ_NDTabelle& t = VGK::TableMapAt(ds_, table);
    t.TableId = table;
    VGK::CNDColumn c = VGK::FindColumn(t, column);
    if (static_cast<int>(c.Cells.size()) <= row) {
      c.Cells.resize(static_cast<std::size_t>(row) + 1);
      t.SetColumn(column, c);
    }
    return VGK::GetCell(ds_, table, row, column);
  }
  void SetInt(int table, int column, int row, int v) { VGK::SetVariantInt(Cell(table, column, row), v); }
  void SetText(int table, int column, int row, const char* v) { VGK::SetVariantString(Cell(table, column, row), v); }
  // The front end's selection: car model row, colour 1, vinyl, rims, plate.
  void Select(int modelRow, const char* vinyl = ">>LEER<<", const char* rims = ">>LEER<<") {
    SetInt(1, 1, 30, modelRow);
    SetInt(1, 1, 32, 1);
    SetText(1, 1, 33, vinyl);
    SetText(1, 1, 38, rims);
    SetInt(11, 1, 4, 0);
    SetText(11, 2, 4, "m 42");
  }
  // Draws every image until the predicate holds (at most n frames).
  template <typename F>
  bool DrawUntil(const std::vector<VGK::CQ_Image*>& images, F done, int n = 400) {
    for (int i = 0; i < n; ++i) {
      if (done()) return true;
      for (VGK::CQ_Image* image : images) DrawCarViewer(image);
    }
    return done();
  }
  static CarViewerState& State(VGK::CQ_Image* image) { return *image->GetCarViewer()->State; }
  static bool Shown(VGK::CQ_Image* image) {
    const CarViewerRecord* r = image->GetCarViewer();
    return r && r->State->HasCar && !r->State->Loading && !r->State->RequestPending && r->Alpha == 256;
  }
  // The viewer's target, read back (0xAARRGGBB, rows top first).
  std::vector<std::uint32_t> Target(VGK::CQ_Image* image) {
    const CarViewerRecord& r = *image->GetCarViewer();
    IDirect3DSurface9* old = nullptr;
    Dev()->GetRenderTarget(0, &old);
    Dev()->SetRenderTarget(0, r.State->ColourSurface);
    std::vector<std::uint32_t> px = ReadBack(Dev(), 0, 0, r.Width, r.Height);
    Dev()->SetRenderTarget(0, old);
    if (old) old->Release();
    return px;
  }

  VGK::CQ_NDDataSet ds_;
  std::vector<std::unique_ptr<VGK::CQ_Image>> images_;
};

}  // namespace

TEST(CarViewerSizes, TwiceTheImageInAPowerOfTwoTexture) {
  struct Case {
    float w, h;
    int width, height, texWidth, texHeight;
  } cases[] = {{150, 100, 300, 200, 512, 256},
               {-150, 100, 300, 200, 512, 256},
               {256, 64.9f, 512, 128, 512, 128},
               {0.5f, 1, 0, 2, 2, 2},
               {1e9f, 10, 8192, 20, 8192, 32}};
  for (const Case& c : cases) {
    CarViewerRecord r;
    CarViewerSizes(c.w, c.h, r);
    EXPECT_EQ(r.Width, c.width) << c.w;
    EXPECT_EQ(r.Height, c.height) << c.h;
    EXPECT_EQ(r.TextureWidth, c.texWidth) << c.w;
    EXPECT_EQ(r.TextureHeight, c.texHeight) << c.h;
  }
}

TEST(CarViewerSpin, TheRemainderKeepsTheSignOfTheSum) {
  struct Case {
    float angle, step, expected;
  } cases[] = {{6.2f, 0.2f, 6.4f - 6.28318530718f},
               {0.1f, -0.3f, -0.2f},
               {-6.2f, -0.2f, -6.4f + 6.28318530718f},
               {1.0f, 0.0f, 1.0f},
               {kViewerStartAngle, 0.05f, kViewerStartAngle + 0.05f}};
  for (const Case& c : cases) EXPECT_NEAR(NextSpinAngle(c.angle, c.step), c.expected, 1e-5f) << c.angle << " " << c.step;
}

TEST_F(CarViewerTest, InitViewerMakesTheTargetsAndExitViewerFreesTheSlot) {
  VGK::CQ_Image* image = Image(150, 100);
  ViewerCommand("initviewer", image);
  CarViewerRecord* r = image->GetCarViewer();
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->Texture, nullptr);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(r->Texture->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 512u);
  EXPECT_EQ(desc.Height, 256u);
  EXPECT_EQ(r->Width, 300);
  EXPECT_EQ(r->Height, 200);
  EXPECT_TRUE(r->State->FullClear);
  EXPECT_TRUE(r->State->SpinOn);
  EXPECT_FLOAT_EQ(r->State->SpinAngle, kViewerStartAngle);
  // A second InitViewer replaces the viewer: still one slot.
  ViewerCommand("InitViewer", image);
  int used = 0;
  for (CarViewerRecord* v : CarViewers) used += v != nullptr;
  EXPECT_EQ(used, 1);
  ViewerCommand("EXITVIEWER", image);
  EXPECT_EQ(image->GetCarViewer(), nullptr);
  for (CarViewerRecord* v : CarViewers) EXPECT_EQ(v, nullptr);
}

TEST_F(CarViewerTest, ANinthViewerFindsNoSlotAndCommandsWithoutAViewerDoNothing) {
  std::vector<VGK::CQ_Image*> images;
  for (int i = 0; i < kCarViewerSlots + 1; ++i) {
    images.push_back(Image(16, 16));
    ViewerCommand("InitViewer", images.back());
  }
  for (int i = 0; i < kCarViewerSlots; ++i) EXPECT_NE(images[static_cast<std::size_t>(i)]->GetCarViewer(), nullptr);
  VGK::CQ_Image* ninth = images.back();
  EXPECT_EQ(ninth->GetCarViewer(), nullptr);
  for (const char* word : {"SpinOn", "SpinOff", "LoadCar", "ExitViewer", "LogoCar", "Unbekannt", ""}) {
    ViewerCommand(word, ninth);
    EXPECT_EQ(ninth->GetCarViewer(), nullptr) << word;
  }
  DrawCarViewer(ninth);
  // Freeing one slot lets the ninth image have a viewer.
  ViewerCommand("ExitViewer", images[3]);
  ViewerCommand("InitViewer", ninth);
  EXPECT_NE(ninth->GetCarViewer(), nullptr);
  ViewerCommand("SpinOff", ninth);
  EXPECT_FALSE(State(ninth).SpinOn);
  ViewerCommand("spinon", ninth);
  EXPECT_TRUE(State(ninth).SpinOn);
}

// The image's "ExecEngine" property runs its text as a command; copies start
// without the viewer, and reset and assignment delete the image's own.
TEST_F(CarViewerTest, TheImagesExecEnginePropertyRunsTheCommand) {
  VGK::RegisterFrontEndClasses();
  VGK::CQ_Image* image = Image();
  auto run = [&](const std::string& statement) {
    VGK::CQ_Tokenizer::ResetOnceForTests();
    VGK::CQ_Tokenizer tokenizer(1);
    VGK::TokenVector tokens = tokenizer.TokenizeText(statement);
    VGK::TokenPos p = tokens.data();
    image->Extract(tokens, p, tokens.data() + tokens.size(), nullptr);
  };
  run("ExecEngine( \"InitViewer\" );");
  ASSERT_NE(image->GetCarViewer(), nullptr);
  VGK::CQ_Image copy(*image);
  EXPECT_EQ(copy.GetCarViewer(), nullptr);
  run("ExecEngine( \"ExitViewer\" );");
  EXPECT_EQ(image->GetCarViewer(), nullptr);

  run("ExecEngine( \"InitViewer\" );");
  image->Reset();
  EXPECT_EQ(image->GetCarViewer(), nullptr);
  image->SetSize({150, 100, 0});
  run("ExecEngine( \"InitViewer\" );");
  VGK::CQ_Image other;
  image->Assign(&other);
  EXPECT_EQ(image->GetCarViewer(), nullptr);
  for (CarViewerRecord* r : CarViewers) EXPECT_EQ(r, nullptr);
}

TEST_F(CarViewerTest, LoadCarTakesTheSetFromTheDataSet) {
  VGK::CQ_Image* image = Image();
  ViewerCommand("InitViewer", image);
  Select(3, "Streifen", "Sport 7");
  SetInt(1, 1, 32, 4);
  SetInt(11, 1, 4, 7);
  SetText(11, 2, 4, "hh ab 12");
  ViewerCommand("LoadCar", image);
  const CarViewerState& st = State(image);
  EXPECT_TRUE(st.RequestPending);
  EXPECT_EQ(st.Requested.CarRow, 3);
  EXPECT_EQ(st.Requested.ColourIndex, 3);
  EXPECT_EQ(st.Requested.VinylName, "Streifen");
  EXPECT_EQ(st.Requested.RimName, "Sport 7");
  EXPECT_EQ(st.Requested.DriverVariant, 7);
  EXPECT_EQ(st.Requested.DriverIndex, 0);
  EXPECT_EQ(st.Requested.PlateText, "HH AB 12");
  EXPECT_EQ(st.Requested.CarName, "Pickup");
  EXPECT_EQ(gSyncStarts, 0);  // nothing loads before the viewer is drawn
}

// The image fades out, stays out for three more frames, loads, fades in; the
// same set again neither fades nor loads.
TEST_F(CarViewerTest, AnUnchangedSetNeitherFadesNorLoads) {
  VGK::CQ_Image* image = Image();
  ViewerCommand("InitViewer", image);
  Select(1);
  ViewerCommand("LoadCar", image);
  ASSERT_TRUE(DrawUntil({image}, [&] { return Shown(image); }));
  EXPECT_EQ(gSyncStarts, 1);
  EXPECT_FALSE(State(image).LoadFailed);

  ViewerCommand("LoadCar", image);
  for (int i = 0; i < 10; ++i) {
    DrawCarViewer(image);
    EXPECT_EQ(image->GetCarViewer()->Alpha, 256) << i;
  }
  EXPECT_FALSE(State(image).RequestPending);
  EXPECT_EQ(gSyncStarts, 1);

  // Another colour is another set: fade out, then load.
  SetInt(1, 1, 32, 2);
  ViewerCommand("LoadCar", image);
  DrawCarViewer(image);
  EXPECT_LT(image->GetCarViewer()->Alpha, 256);
  ASSERT_TRUE(DrawUntil({image}, [&] { return Shown(image); }));
  EXPECT_EQ(gSyncStarts, 2);
}

// A selection that names no car (its body row is empty) starts no load and
// does not fade the image out.
TEST_F(CarViewerTest, ASelectionWithoutACarNameLoadsNothing) {
  VGK::CQ_Image* image = Image(32, 32);
  ViewerCommand("InitViewer", image);
  Select(1);
  SetText(30, 2, 1, "");
  ViewerCommand("LoadCar", image);
  for (int i = 0; i < 20; ++i) DrawCarViewer(image);
  EXPECT_EQ(gSyncStarts, 0);
  EXPECT_FALSE(State(image).RequestPending);
  EXPECT_EQ(image->GetCarViewer()->Alpha, 256);
}

// After a race in fog the viewer still lights its car as on a clear day: the
// weather is set back before each draw, not only when the viewer is made.
TEST_F(CarViewerTest, TheCarIsLitForClearWeatherAfterAFoggyRace) {
  VGK::CQ_Image* image = Image(32, 32);
  ViewerCommand("InitViewer", image);
  Select(1);
  ViewerCommand("LoadCar", image);
  ASSERT_TRUE(DrawUntil({image}, [&] { return Shown(image); }));
  const int before = ScenarioWeather.Weather;
  ScenarioWeather.Weather = 2;  // the race: heavy fog, overcast
  SetWeather();
  ASSERT_TRUE(Overcast && WeatherFogOn && WeatherRangeCap);
  DrawCarViewer(image);
  EXPECT_EQ(ScenarioWeather.Weather, 0);
  EXPECT_EQ(Overcast, 0);
  EXPECT_EQ(WeatherFogOn, 0);
  EXPECT_EQ(WeatherRangeCap, 0);
  EXPECT_FLOAT_EQ(FogDensity, 0.00014f);
  ScenarioWeather.Weather = before;
}

TEST_F(CarViewerTest, ACarThatFailsToLoadLeavesAnEmptyTarget) {
  VGK::CQ_Image* image = Image(32, 32);
  ViewerCommand("InitViewer", image);
  Select(1);
  SetText(30, 2, 1, "Fehlt");  // the body row's folder does not exist
  ViewerCommand("LoadCar", image);
  ASSERT_TRUE(DrawUntil({image}, [&] { return !State(image).RequestPending && !State(image).Loading &&
                                             image->GetCarViewer()->Alpha == 256; }));
  EXPECT_FALSE(State(image).HasCar);
  EXPECT_TRUE(State(image).LoadFailed);
  DrawCarViewer(image);
  for (std::uint32_t p : Target(image)) ASSERT_EQ(p & 0xFFFFFFu, 0u);
  EXPECT_EQ(RaceSession.Loading.load(), 0);
}

// Loads start in ticket order, one at a time. A viewer that goes away while
// it waits gives its ticket up without letting a later one overtake a load
// that still runs.
TEST_F(CarViewerTest, TicketsServeLoadsOneAtATimeEvenWhenAWaitingViewerGoes) {
  SetViewerLoadStarterForTest(RecordStart);
  Select(1);
  SetText(30, 2, 1, "Fehlt");  // no such car folder: each load fails at once when run
  struct Case {
    const char* what;
    int leaving;  // index of the viewer detached while the first load runs
    std::vector<int> order;
  } cases[] = {{"nobody leaves", -1, {0, 1, 2}},
               {"the last in the queue leaves", 2, {0, 1}},
               {"the next in the queue leaves", 1, {0, 2}}};
  for (const Case& c : cases) {
    FinishRecordedLoads();
    images_.clear();
    ResetViewerTicketsForTest();
    gStarted.clear();
    std::vector<VGK::CQ_Image*> images = {Image(), Image(), Image()};
    for (VGK::CQ_Image* image : images) {
      ViewerCommand("InitViewer", image);
      ViewerCommand("LoadCar", image);
    }
    std::vector<CarViewerState*> states;
    for (VGK::CQ_Image* image : images) states.push_back(&State(image));
    ASSERT_TRUE(DrawUntil(images, [] { return !gStarted.empty(); })) << c.what;
    ASSERT_EQ(gStarted.size(), 1u) << c.what;
    EXPECT_EQ(gStarted[0], states[0]) << c.what;
    EXPECT_TRUE(states[1]->Waiting) << c.what;
    EXPECT_TRUE(states[2]->Waiting) << c.what;
    EXPECT_EQ(states[1]->Ticket, 2u) << c.what;
    EXPECT_EQ(states[2]->Ticket, 3u) << c.what;
    if (c.leaving >= 0) {
      ViewerCommand("ExitViewer", images[static_cast<std::size_t>(c.leaving)]);
      images.erase(images.begin() + c.leaving);
    }
    // While the first load runs nobody else starts.
    for (int i = 0; i < 20; ++i)
      for (VGK::CQ_Image* image : images) DrawCarViewer(image);
    ASSERT_EQ(gStarted.size(), 1u) << c.what;
    // Each finished load lets exactly the next one start.
    for (std::size_t k = 1; k < c.order.size(); ++k) {
      ViewerLoadThread(gStarted.back());
      for (int i = 0; i < 20; ++i)
        for (VGK::CQ_Image* image : images) DrawCarViewer(image);
      ASSERT_EQ(gStarted.size(), k + 1) << c.what;
      EXPECT_EQ(gStarted.back(), states[static_cast<std::size_t>(c.order[k])]) << c.what;
    }
    ViewerLoadThread(gStarted.back());
    // The queue is empty: a new request is served at once.
    VGK::CQ_Image* late = Image();
    images.push_back(late);
    ViewerCommand("InitViewer", late);
    SetInt(1, 1, 32, 3);
    ViewerCommand("LoadCar", late);
    SetInt(1, 1, 32, 1);
    ASSERT_TRUE(DrawUntil(images, [&] { return gStarted.back() == &State(late); }, 40)) << c.what;
    ViewerLoadThread(gStarted.back());
    EXPECT_EQ(ViewerNowServing.load(), ViewerNextTicket.load()) << c.what;
  }
}

TEST_F(CarViewerTest, LogoPathsFollowTheSelection) {
  TextTokenizer list;
  ASSERT_TRUE(LoadTextFile(list, "Logos\\VinylsLogoList.txt"));
  LogoList = &list;
  // Car model row 1 uses body column 1 of the vinyl tables.
  SetInt(1, 1, 30, 1);
  SetText(120, 1, 1, "Streifen");
  SetText(140, 1, 1, "");
  SetText(120, 1, 2, "Flammen Rot");
  SetText(140, 1, 2, "");
  SetText(120, 1, 3, "Punkte");
  SetText(140, 1, 3, "");
  SetText(120, 1, 4, "Sterne");
  SetText(140, 1, 4, "1A");
  SetText(136, 1, 1, "Sport 7");
  SetText(136, 2, 1, "");
  SetText(136, 3, 1, "Felgenwerk");
  SetText(136, 1, 2, "Stahl");
  SetText(136, 2, 2, "");
  SetText(136, 3, 2, "Basis");
  SetText(136, 1, 3, "Renn");
  SetText(136, 2, 3, "0x2");
  SetText(136, 3, 3, "Irgendwer");
  SetText(136, 1, 4, "Fremd");
  SetText(136, 2, 4, "");
  SetText(136, 3, 4, "..\\Geheim");
  char cwd[1024] = {};
  GetCurrentDirectoryA(sizeof cwd, cwd);
  const std::string here = cwd;
  struct Case {
    const char* name;
    std::string vinylLogo, rimLogo;  // below the current directory
    bool exists;
  } cases[] = {
      {">>LEER<<", "Logos\\DefVinyl.tga", "Logos\\DefRim.tga", true},
      {"", "Logos\\DefVinyl.tga", "Logos\\DefRim.tga", true},
      {"C:Streifen", "Logos\\DefVinyl.tga", "Logos\\DefRim.tga", true},
      {"..\\Streifen", "Logos\\DefVinyl.tga", "Logos\\DefRim.tga", true},
      {"Unbekannt", "Logos\\DefVinyl.tga", "Logos\\DefRim.tga", true},
      {"streifen", "Logos\\LogoStreifen.tga", "Logos\\DefRim.tga", true},
      {"Flammen Rot", "Logos\\LogoFlammen.tga", "Logos\\DefRim.tga", true},
      {"Punkte", "Logos\\DefVinyl.tga", "Logos\\DefRim.tga", true},
      {"Sterne", "AddOns\\Vinyls\\Sterne\\logo.tga", "Logos\\DefRim.tga", false},
      {"Sport 7", "Logos\\DefVinyl.tga", "Logos\\Felgenwerk.tga", true},
      {"STAHL", "Logos\\DefVinyl.tga", "Logos\\Basis.tga", true},
      {"Renn", "Logos\\DefVinyl.tga", "AddOns\\3dfelgen\\Renn\\logo.tga", false},
      {"Fremd", "Logos\\DefVinyl.tga", "Logos\\DefRim.tga", true},
  };
  for (const Case& c : cases) {
    SetText(1, 1, 33, c.name);
    SetText(1, 1, 38, c.name);
    EXPECT_EQ(VinylLogoPath(), here + "\\" + c.vinylLogo) << c.name;
    EXPECT_EQ(RimLogoPath(), here + "\\" + c.rimLogo) << c.name;
    if (c.exists) {
      EXPECT_TRUE(PathFileExistsA(c.vinylLogo.c_str())) << c.vinylLogo;
      EXPECT_TRUE(PathFileExistsA(c.rimLogo.c_str())) << c.rimLogo;
    }
  }

  // The commands point the image's bitmap at the logo and ask for a reload,
  // only when the path changes.
  VGK::CQ_Project project;
  VGK::CQ_Bitmap bitmap;
  bitmap.SetName("LogoBild");
  bitmap.SetPath("alt.tga");
  auto* stored = dynamic_cast<VGK::CQ_Bitmap*>(project.AddObject(&bitmap));
  ASSERT_NE(stored, nullptr);
  VGK::CQ_Image* image = Image();
  image->SetParent(&project);
  image->SetBitmap("LogoBild");
  SetText(1, 1, 33, "Streifen");
  SetText(1, 1, 38, "Stahl");
  ViewerCommand("LogoVinyl", image);
  EXPECT_EQ(stored->GetPath(), here + "\\Logos\\LogoStreifen.tga");
  EXPECT_TRUE(stored->WantsReload());
  stored->ClearLoadState();
  ViewerCommand("logovinyl", image);
  EXPECT_FALSE(stored->WantsReload());
  ViewerCommand("LogoRim", image);
  EXPECT_EQ(stored->GetPath(), here + "\\Logos\\Basis.tga");
  EXPECT_TRUE(stored->WantsReload());
  image->SetParent(nullptr);
}

// Around a device reset the targets go and come back at the same size; the
// viewer clears the new target fully on its next frame.
TEST_F(CarViewerTest, RenderTargetsAreReleasedAndMadeAgainAroundAReset) {
  VGK::CQ_Image* image = Image(150, 100);
  ViewerCommand("InitViewer", image);
  DrawCarViewer(image);
  CarViewerRecord& r = *image->GetCarViewer();
  EXPECT_FALSE(r.State->FullClear);
  ReleaseCarViewerTargets();
  EXPECT_EQ(r.Texture, nullptr);
  EXPECT_EQ(r.State->ColourSurface, nullptr);
  EXPECT_EQ(r.State->DepthSurface, nullptr);
  DrawCarViewer(image);  // nothing to draw into: no crash, no draw
  RestoreCarViewerTargets();
  ASSERT_NE(r.Texture, nullptr);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(r.Texture->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 512u);
  EXPECT_EQ(desc.Height, 256u);
  EXPECT_NE(r.State->ColourSurface, nullptr);
  EXPECT_NE(r.State->DepthSurface, nullptr);
  EXPECT_TRUE(r.State->FullClear);

  // The device's own reset protocol calls both.
  plat::gfx::ForceCooperativeLevel(D3DERR_DEVICENOTRESET);
  EXPECT_FALSE(HandleDeviceLost());
  plat::gfx::ForceCooperativeLevel(D3D_OK);
  EXPECT_NE(r.Texture, nullptr);
  EXPECT_TRUE(r.State->FullClear);
  DrawCarViewer(image);
  EXPECT_FALSE(r.State->FullClear);
}

// Every sample car in a 150 x 100 image at three angles: the car above the
// floor line (the picture's middle row, where the origin projects) and its
// darker mirror image below it.
TEST_F(CarViewerTest, EverySampleCarSpinsWithItsMirrorImage) {
  VGK::CQ_Image* image = Image(150, 100);
  ViewerCommand("InitViewer", image);
  for (int row = 1; row <= kSampleModelRows; ++row) {
    Select(row);
    ViewerCommand("LoadCar", image);
    ASSERT_TRUE(DrawUntil({image}, [&] { return Shown(image); })) << row;
    ASSERT_FALSE(State(image).LoadFailed) << row;
    ViewerCommand("SpinOff", image);
    const float angles[3] = {0.0f, 1.2f, 2.6f};
    for (int a = 0; a < 3; ++a) {
      State(image).SpinAngle = angles[a];
      DrawCarViewer(image);
      EXPECT_FLOAT_EQ(State(image).SpinAngle, angles[a]) << "spin off and no input: the car stands still";
      const std::vector<std::uint32_t> px = Target(image);
      char name[64];
      std::snprintf(name, sizeof name, "viewer-%d-%s-%d", row, State(image).Loaded.CarName.c_str(), a);
      testsupport::SavePicture(name, 300, 200, px);
      // Rows above the middle hold the car; rows from 130 down only its
      // mirror image, which the darkening pass has halved (the mirror shows
      // other faces than the car, so only the brightest tenth of each is
      // compared: its brightest paint against the car's).
      int upperLit = 0, mirrorLit = 0;
      std::vector<int> upperLums, mirrorLums;
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
          const std::uint32_t p = px[static_cast<std::size_t>(y) * 300 + static_cast<std::size_t>(x)];
          const int lum = std::max({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                    static_cast<int>(p & 0xFF)});
          if (lum == 0) continue;
          if (y < 100) {
            ++upperLit;
            upperLums.push_back(lum);
          } else if (y >= 130) {
            ++mirrorLit;
            mirrorLums.push_back(lum);
          }
        }
      // The car covers a fair part of the picture: at the least the pickup
      // seen from behind, its trailer's rounded load before it, about 1400
      // pixels; drawn unlit it would be black and count none.
      EXPECT_GT(upperLit, 300 * 200 / 60) << name;
      EXPECT_LT(upperLit, 300 * 100) << name;       // but not all of its half
      EXPECT_GT(mirrorLit, 300) << name;            // the mirror image is there
      auto brightTenth = [](std::vector<int> lums) {
        std::sort(lums.begin(), lums.end());
        return lums.empty() ? 0 : lums[lums.size() * 9 / 10];
      };
      if (upperLit > 0 && mirrorLit > 0) {
        EXPECT_LT(brightTenth(mirrorLums), 0.8 * brightTenth(upperLums)) << name;
      }
    }
    ViewerCommand("SpinOn", image);
  }
}

// Two viewers load cars on their own threads back to back while the main
// thread keeps drawing both; the race's Loading flag is held meanwhile.
TEST_F(CarViewerTest, TwoViewersLoadOnTheirThreadsWhileTheMainThreadDraws) {
  SetViewerLoadStarterForTest(nullptr);  // real threads
  plat::SetTickSourceForTest(nullptr);
  VGK::CQ_Image* a = Image(64, 48);
  VGK::CQ_Image* b = Image(64, 48);
  ViewerCommand("InitViewer", a);
  ViewerCommand("InitViewer", b);
  for (int round = 0; round < 2; ++round) {
    Select(round == 0 ? 1 : 2);
    ViewerCommand("LoadCar", a);
    Select(round == 0 ? 3 : 4);
    ViewerCommand("LoadCar", b);
    bool sawLoading = false;
    for (int i = 0; i < 4000 && !(Shown(a) && Shown(b)); ++i) {
      BeginFrame();
      DrawCarViewer(a);
      DrawCarViewer(b);
      EndFrame();
      sawLoading = sawLoading || RaceSession.Loading.load() != 0;
      EXPECT_FALSE(State(a).Loading && State(b).Loading) << "two loads at once";
      Sleep(1);
    }
    ASSERT_TRUE(Shown(a) && Shown(b)) << round;
    EXPECT_TRUE(sawLoading);
    EXPECT_EQ(RaceSession.Loading.load(), 0);
  }
}
