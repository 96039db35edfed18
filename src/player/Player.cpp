/*
 * Runs the front end: it loads a menu project from a text file, ties it to the game window, turns
 * window messages into front-end messages and draws the open dialogs. Start does the setup in a
 * fixed order: register the classes, parse the project, load its data set, open the start dialog,
 * then bind the viewer. Afterwards PlayerKeyHandler stores the raw mouse position and posts key
 * and button events, UpdatePlayerFrame maps the mouse and has the processor work through the
 * queue, and Render draws. They share one CMOSKPlayerimpl, whose project must outlive the pointers
 * that the processor, the option bridge and the music hold into it.
 */
#include "player/Player.h"

#include "MOSKCommon/Vgk/VGK_NDChunkFile.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_Process.h"
#include "MOSKCommon/Vgk/VGK_Ressource.h"
#include "MOSKCommon/Vgk/VGK_SaveGame.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "MOSKCommon/Vgk/VGK_Variant.h"
#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/video/CKAVVideo.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "platform/Path.h"
#include "platform/System.h"
#include "platform/Window.h"
#include "race/RaceSession.h"
#include "sound/CKAVSoundSystem.h"
#include "sound/MusicThread.h"
#include "system/Config.h"
#include "system/FilePath.h"
#include "system/Log.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

// The one player that the screenshot command, the script's video hook and the device-reset
// functions work on. As a global it is constructed before the program's main function runs.
CMOSKPlayer FrontEndPlayer;
// Takes the project's EnableLogging in Start, so it stays 0 until a project has been loaded.
std::uint8_t FrontEndLogging = 0;

namespace {

// The keys of the keyboard that act on the edit control while it edits:
// Return commits, Escape cancels, the others edit and move the cursor.
// False for any other key.
bool EditControlKey(VGK::CEditControl& edit, int key) {
  // False can also mean that the edit control refused the action; PlayerKeyHandler ignores the
  // result and swallows the key either way.
  switch (key) {
    case VK_RETURN: return edit.Commit();
    case VK_ESCAPE: return edit.Cancel();
    case VK_BACK: return edit.Backspace();
    case VK_DELETE: return edit.DeleteChar();
    case VK_HOME: return edit.CursorHome();
    case VK_END: return edit.CursorEnd();
    case VK_LEFT: return edit.CursorLeft();
    case VK_RIGHT: return edit.CursorRight();
    default: return false;
  }
}

// Whether the project block of a token sequence ends with its closing brace
// (a text cut short ends inside it).
bool ProjectBlockClosed(const VGK::TokenVector& tokens) {
  // The end pointer lies one past the last token, so a match is real only below it. Testing the
  // keyword first keeps keyword + 1 from stepping beyond the sequence when there is no project
  // block.
  const VGK::TokenPos begin = tokens.data(), end = tokens.data() + tokens.size();
  const VGK::TokenPos keyword = VGK::FindTokenOfType(begin, end, VGK::CQ_Project::ClassToken);
  return keyword < end && VGK::FindMatchingBraces(keyword + 1, end).second < end;
}

// The last name handed out, without its extension. It is counted up before use, so the first
// screenshot is shot0001 unless that file already exists.
std::string gScreenshotName = "shot0000";

// Queues one event. The callers below use state 2 for a press and 1 for a release, and port 0 for
// the mouse, 1 for the keyboard and 2 for the numeric keypad.
void Post(std::uint8_t category, std::uint8_t code, std::uint8_t state, std::uint8_t port) {
  FrontEndMessage m;
  m.idPrim = VGK::EventCode{category, code, state};
  m.port = port;
  PostFrontEndMessage(m);
}

// The numeric-keypad keys of the debug table and the key each stands for.
std::uint8_t KeypadCode(WPARAM key) {
  // The results are codes that FrontEndKeyCode also gives: keypad 8, 2, 4 and 6 yield the codes of
  // Up, Down, Left and Right (9 to 12), and plus, minus and multiply those of Return, Backspace
  // and Tab. 0 means that no message is posted.
  switch (key) {
    case VK_NUMPAD0 + 8: return 9;
    case VK_NUMPAD0 + 2: return 10;
    case VK_NUMPAD0 + 4: return 11;
    case VK_NUMPAD0 + 6: return 12;
    case VK_MULTIPLY: return 3;
    case VK_ADD: return 1;
    case VK_SUBTRACT: return 2;
    default: return 0;
  }
}

constexpr WPARAM kKeyF9 = VK_F1 + 8;
constexpr WPARAM kKeyF11 = VK_F1 + 10;

// Looks the object up by name on each use, so no pointer is kept across a project reload. Null
// when the project names no mouse object, the name is not found or the object is not an element;
// callers must test for it.
VGK::CQ_Element* MouseObject(VGK::CQ_Project& project) {
  const std::string name = project.GetMouseObject();
  if (name.empty()) return nullptr;
  return dynamic_cast<VGK::CQ_Element*>(project.FindObject(name));
}

// Only the two ends are stripped, so blanks inside a quoted path survive. Text made of nothing but
// quotes and blanks gives an empty string, which Start replaces with the default path.
std::string StripQuotesAndBlanks(const std::string& text) {
  const char* strip = "\" \t";
  const std::size_t first = text.find_first_not_of(strip);
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(strip);
  return text.substr(first, last - first + 1);
}

// Base, then each part: a part that begins with a drive replaces what came
// before; "." and ".." are resolved at each step; joined with single
// backslashes.
std::string JoinDataSetPath(const std::string& base, const std::vector<std::string>& parts) {
  FilePath current(base);
  current.Normalize();
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    FilePath next(part);
    // Each part is resolved against what has been built so far, so the order of the parts decides
    // the result.
    next.MakeAbsolute(current);
    current = next;
  }
  std::string out = current.String();
  std::string collapsed;
  for (char c : out) {
    if (c == '\\' && !collapsed.empty() && collapsed.back() == '\\') continue;
    collapsed += c;
  }
  return collapsed;
}

// The name the script's screenshot command takes.
void ScreenshotCommand() {
  if (FrontEndPlayer.Impl) NextScreenshotName(FrontEndPlayer.Impl);
}

// Each of the two widescreen lines is logged once per run, the first time UpdatePlayerFrame meets
// that mode.
bool gLoggedWide = false, gLoggedNarrow = false;

// Gives PlayFullWindowVideo the signature that the script's video hook expects, with the global
// player filled in.
bool PlayResourceVideo(const char* fileName) { return PlayFullWindowVideo(&FrontEndPlayer, fileName); }

}  // namespace

// ------------------------------------------------------------- CMOSKPlayer

namespace MOSK {

// The allocation does not throw: when memory runs out Impl is null, which is why the forwarding
// methods below test it first and return false.
CMOSKPlayer::CMOSKPlayer() : Impl(new (std::nothrow) CMOSKPlayerimpl()) {}
CMOSKPlayer::~CMOSKPlayer() { delete Impl; }

bool CMOSKPlayer::Start(HINSTANCE instance, HWND window) {
  return Impl && Impl->Start(kDefaultProjectPath, instance, window);
}

bool CMOSKPlayer::EditKey(int key) { return Impl && EditControlKey(Impl->processor.EditControl, key); }
bool CMOSKPlayer::EditCommit() { return Impl && Impl->processor.EditControl.Commit(); }
bool CMOSKPlayer::EditCancel() { return Impl && Impl->processor.EditControl.Cancel(); }
bool CMOSKPlayer::EditActive() { return Impl && Impl->processor.EditControl.IsActive(); }

// ------------------------------------------------------------- implementation

CMOSKPlayerimpl::CMOSKPlayerimpl() {
  SetName("CMOSKPlayerimpl");
  // Each run starts with a fresh object log. The result is ignored, since the file need not exist.
  DeleteFileA("cq_object_log.txt");
}

CMOSKPlayerimpl::~CMOSKPlayerimpl() {
  // started_ is set only once a project has loaded, and Shutdown clears it, so a failed start or
  // an earlier Shutdown is not cleaned up a second time here.
  if (started_) Shutdown();
}

// Without a window the viewer's client size is used. True guarantees that both sizes are above
// zero, which UpdatePlayerFrame needs because it divides by them.
bool CMOSKPlayerimpl::QueryClientSize(int& width, int& height) const {
  if (window) {
    RECT client{0, 0, 0, 0};
    if (!GetClientRect(window, &client)) return false;
    width = client.right - client.left;
    height = client.bottom - client.top;
  } else {
    width = viewer.ClientWidth;
    height = viewer.ClientHeight;
  }
  return width > 0 && height > 0;
}

// False when the project file cannot be read or the viewer cannot be bound to the window. A data
// set that fails to load is only reported, and the front end starts without it.
bool CMOSKPlayerimpl::Start(const std::string& projectPath, HINSTANCE instance, HWND gameWindow) {
  DebugWrite(kStyleGeneral, "Diverse Objektgroessen testen:\n");
  DebugWrite(kStyleGeneral, "size of string (normale STL): ", static_cast<int>(sizeof(std::string)), ", 6 mini::strings in ",
             static_cast<int>(6 * sizeof(std::string)), " bytes\n");
  DebugWrite(kStyleGeneral, "size of CNDVariant: ", static_cast<int>(sizeof(VGK::CNDVariant)), ", 6 CNDVariants in ",
             static_cast<int>(6 * sizeof(VGK::CNDVariant)), " bytes\n");
  // PlayerKeyHandler drops every message while this is zero.
  bFrontEndInputEnable = 1;
  std::string path = StripQuotesAndBlanks(projectPath.empty() ? std::string(kDefaultProjectPath) : projectPath);
  // Tested again because a path of quotes or blanks alone becomes empty only after stripping.
  if (path.empty()) path = kDefaultProjectPath;

  // Every class's keywords, the interpreter's command words and the
  // save-game and option commands must be known before the text is read.
  VGK::RegisterFrontEndClasses();
  VGK::InstallScriptInterpreter();
  VGK::RegisterSaveGameCommands();
  // The script's command and the F11 key both go through NextScreenshotName, so they share one
  // running number and cannot claim the same file.
  VGK::SetScreenshotHookForTest(&ScreenshotCommand);

  char cwd[1024] = {};
  GetCurrentDirectoryA(sizeof cwd, cwd);
  const std::string baseFolder = std::string(cwd) + "\\Frontend";

  // Leaves before started_ is set, so the destructor does not shut down a front end that never
  // started.
  if (!LoadProject(path)) return false;
  started_ = true;
  FrontEndLogging = project.EnableLogging;
  viewer.ShowMissing = project.EnableLogging != 0;
  VGK::SetFullWindowVideoHooks(&PlayResourceVideo, &StopFullWindowVideo);

  if (!project.GetDatasetPath().empty()) {
    // Uses the project file path as the parsed project gives it. SetProjectFilePath further down
    // overwrites that value, so this join has to come first.
    const std::string dataSetPath =
        JoinDataSetPath(baseFolder, {project.GetProjectFilePath(), project.GetResourcePath(), project.GetDatasetPath()});
    project.DataSet.Reset();
    // On the system's debug output too: a player without a DebugHost running
    // still sees whether the menus have their texts.
    const char* outcome =
        VGK::LoadDatasetFile(project.DataSet, dataSetPath) ? "Dataset loaded\n" : "Dataset loading failed !!!\n";
    OutputDebugStringA(outcome);
    DebugWrite(kStyleGeneral, outcome);
    project.DataSet.SetStandardUID(project.stdTable);
  }
  project.DataSet.ShowReferenceErrors = project.EnableLogging;
  // The option bridge and the music play from the front end's data set.
  SetOptionDataSet(&project.DataSet);
  // Both keep the address of this project's data set, so Shutdown has to take it back before it
  // replaces the project.
  SetMusicDataSet(&project.DataSet);

  // The project file's folder and a backslash; a file without a folder gives
  // the backslash alone (the resource lookup reads that as "beside it").
  const std::size_t slash = path.find_last_of("\\/");
  // For example, "menus\main.mnu" gives "menus\".
  project.SetProjectFilePath(slash == std::string::npos ? std::string("\\") : path.substr(0, slash) + "\\");
  viewer.SetProject(&project);

  processor.SetParent(&project);
  project.SetParent(&processor);
  processor.InitializeIndex();
  processor.InitializeEvents();
  processor.OpenDialog(project.GetStartDialog(), 0);

  if (!BindToWindow(instance, gameWindow)) {
    // Nothing is left half-bound for the exit to clean up.
    Shutdown();
    return false;
  }
  theVideoPlayer.SetWindow(gameWindow);
  theSoundSystem.Init(gameWindow);
  viewer.AddDebugLine("Kommandozeile: '" + path + "'");
  return true;
}

// Replaces the current project with the one in the file. False only when the file is missing,
// empty or unreadable; a missing or unclosed project block and an unknown start dialog are logged,
// but the load still counts as done.
bool CMOSKPlayerimpl::LoadProject(const std::string& projectPath) {
  ScopedTimer total("CMOSKPlayerimpl::LoadProject( const string& strProject ) (gesamt)");
  // The processor's index and hit list refer to the old project's objects, so they are emptied
  // before the project is replaced. The assignment also replaces the project's own link to the
  // processor, so both links are set again afterwards.
  processor.Reset();
  processor.ObjectIndex.clear();
  processor.HitList.clear();
  project = VGK::CQ_Project();
  processor.SetParent(&project);
  project.SetParent(&processor);

  // What is wrong with the project file goes to the log with its name: a
  // front end that does not start, or starts without a dialog, says why.
  auto complain = [&](const std::string& what) {
    DebugWrite(kStyleGeneral, "CMOSKPlayerimpl::LoadProject: '" + projectPath + "' " + what + "\n");
  };
  std::string text;
  {
    ScopedTimer t("ifstream in buffer einlesen");
    std::FILE* f = plat::OpenFile(projectPath, "rb");
    if (!f) {
      complain("nicht gefunden oder nicht lesbar");
      return false;
    }
    std::vector<char> buffer;
    // Stays -1 when seeking fails, so the message below can tell an empty file (0) from an
    // unreadable one.
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    if (length <= 0 || std::fseek(f, 0, SEEK_SET) != 0) {
      std::fclose(f);
      complain(length == 0 ? "ist leer" : "nicht lesbar");
      return false;
    }
    // One byte more than the file, filled with zeros, so that reading the buffer as a C string
    // always stops inside it, even after a short read.
    buffer.assign(static_cast<std::size_t>(length) + 1, '\0');
    const std::size_t got = std::fread(buffer.data(), 1, static_cast<std::size_t>(length), f);
    std::fclose(f);
    buffer[got] = '\0';
    text.assign(buffer.data());  // up to the first zero byte
    if (got < static_cast<std::size_t>(length)) complain("nur zum Teil gelesen (" + std::to_string(got) + " von " +
                                                         std::to_string(length) + " Bytes)");
    // If 100 bytes were read and byte 40 is zero, the text has 40 characters and the rest is not
    // parsed. Like a short read, this is logged and the load goes on with what there is.
    if (text.size() < got) complain("endet bei Byte " + std::to_string(text.size()) + " (ein Nullbyte)");
  }
  VGK::TokenVector tokens;
  {
    ScopedTimer t("Tokenisieren");
    VGK::CQ_Tokenizer tokenizer(1);
    // Only a starting capacity that saves repeated regrowth; a longer text still fits.
    tokens.reserve(100000);
    tokenizer.Tokenize(text, tokens);
    DebugWrite(kStyleGeneral, "CMOSKPlayerimpl::LoadProject: mnu als Tokensequenz enth\xe4lt ",
               static_cast<int>(tokens.size()), " Tokens.\n");
  }
  {
    ScopedTimer t("Tokensequence parsen");
    // A text without a project block leaves the project empty; the load still succeeds.
    if (!project.ReadFromTokens(tokens)) complain("enth\xe4lt keinen Block \"Project\"");
    else if (!ProjectBlockClosed(tokens)) complain("ist abgeschnitten: der Block \"Project\" schlie\xdft nicht");
    if (project.GetStartDialog().empty())
      complain("nennt keinen StartDialog");
    else if (!project.FindObject(project.GetStartDialog()))
      complain("nennt den StartDialog '" + project.GetStartDialog() + "', den es nicht gibt");
  }
  if (project.EnableLogging) {
    ScopedTimer t("Projektdump erstellen");
    std::ostringstream dump;
    dump << "Projekt " << project.GetName() << "\r\n\r\n";
    project.RebuildUsedIDs();
    dump << "Used IDs:\r\n{\r\n";
    for (int id : project.UsedIDs) dump << "  " << id << "\r\n";
    dump << "}\r\n\r\nUsed ressourcefiles:\r\n{\r\n";
    for (const auto& [name, object] : project.Objects) {
      if (auto* resource = dynamic_cast<VGK::CQ_Ressource*>(object))
        dump << "  \"" << resource->GetFullPath() << "\" by " << name << "\r\n";
    }
    dump << "}\r\n\r\n";
    // Binary mode, because the text already holds "\r\n" and text mode would add a second carriage
    // return to each line.
    std::ofstream out(plat::ResolvePath("dump.txt"), std::ios::binary | std::ios::trunc);
    const std::string s = dump.str();
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
  }
  return true;
}

// Takes the drawing size from the window, or from the back buffer when there is no window. The
// size and the Direct3D object must be set before the adapters are enumerated; the first step with
// a negative result ends the binding, and Ready is set only when all have succeeded.
bool CMOSKPlayerimpl::BindToWindow(HINSTANCE, HWND gameWindow) {
  DebugWrite(kStyleGeneral, "HALLO!!!        Runtime PC mit 3D-Engine im Fenster! (Aua)\n");
  window = gameWindow;
  int w = 0, h = 0;
  RECT client{0, 0, 0, 0};
  if (gameWindow && GetClientRect(gameWindow, &client)) {
    w = client.right - client.left;
    h = client.bottom - client.top;
  } else {
    w = static_cast<int>(GraphicsDevice.PresentParams.BackBufferWidth);
    h = static_cast<int>(GraphicsDevice.PresentParams.BackBufferHeight);
  }
  viewer.SetClientSize(w, h);
  viewer.SetDirect3D(GraphicsDevice.D3D);
  if (viewer.EnumerateAdapters() < 0) return false;
  if (viewer.AfterEnumeration() < 0) return false;
  if (viewer.InitializeViewer() < 0) return false;
  viewer.Ready = true;
  return true;
}

// Runs after a complete start and also after a failed binding, so its steps must cope with a
// viewer that was only partly set up.
void CMOSKPlayerimpl::Shutdown() {
  viewer.CleanupViewer();
  theSoundSystem.Shutdown(true);
  // The processor lets go of the project's objects before they go.
  processor.Reset();
  processor.ObjectIndex.clear();
  processor.HitList.clear();
  // Takes the data set back only if it is still this project's own; one that something else has
  // set meanwhile stays in place.
  if (GetOptionDataSet() == &project.DataSet) SetOptionDataSet(nullptr);
  if (GetMusicDataSet() == &project.DataSet) SetMusicDataSet(nullptr);
  project = VGK::CQ_Project();
  started_ = false;
}

// ------------------------------------------------------------- viewer

CQR_3DViewer::CQR_3DViewer() { ShowDebugLines = true; }

HRESULT CQR_3DViewer::RestoreDeviceObjects() { return CQ_3DViewer::RestoreDeviceObjects(); }

// Looks for modes with exactly the project's PC resolution. The first 16-bit match ends the
// search; without one the last match wins. If 800 x 600 appears at index 0 in a 32-bit format and
// at index 3 as R5G6B5, CurrentMode becomes 3. When nothing matches, CurrentMode keeps its value.
void CQR_3DViewer::PickDefaultMode(VGK::D3DDeviceInfo& device) {
  if (!Project) return;
  const VGK::ElementTriple& want = Project->Display.PCResolution;
  for (std::size_t i = 0; i < device.Modes.size(); ++i) {
    const VGK::D3DModeInfo& m = device.Modes[i];
    if (static_cast<float>(m.Width) != want.X || static_cast<float>(m.Height) != want.Y) continue;
    device.CurrentMode = static_cast<DWORD>(i);
    if (m.Format == D3DFMT_R5G6B5 || m.Format == D3DFMT_X1R5G5B5 || m.Format == D3DFMT_A1R5G5B5) {
      if (Project->EnableLogging)
        DebugWrite(kStyleLogStream, "Selected Defaultmode (Clientrect): ", static_cast<int>(want.X), " x ",
                   static_cast<int>(want.Y), "\n");
      break;
    }
  }
}

// Works out how many pixels one dialog unit covers and sets the projection to match. A back buffer
// of 1280 x 960 and a display size of 640 x 480 give a scale of 2 on both axes, so the projection
// spans 640 x 480 units from the offset. Without a project one unit is one pixel.
void CQR_3DViewer::SetupDisplayArea() {
  if (!Device) return;
  const float w = static_cast<float>(BackBufferWidth), h = static_cast<float>(BackBufferHeight);
  float sx = 1.0f, sy = 1.0f, ox = 0.0f, oy = 0.0f;
  if (Project && Project->Display.MultiDisplayFlag) {
    const bool wide = ConfigSettings.Wide || Project->Display.WideScreenFlag;
    const VGK::ElementTriple& size = wide ? Project->Display.DisplaySize16x9 : Project->Display.DisplaySize4x3;
    const VGK::ElementTriple& offset = wide ? Project->Display.DisplayOffset16x9 : Project->Display.DisplayOffset4x3;
    // The product is zero if either side is zero, and not finite if either side is not, so one
    // test covers both. The scale then becomes the back buffer's size, which makes the whole
    // picture one unit wide and high.
    if (size.X * size.Y == 0.0f || !std::isfinite(size.X * size.Y)) {
      DebugWrite(kStyleLogStream, wide ? "FEHLER: m_vDisplaySize16x9 ist ung\xfcltig!\n"
                                       : "FEHLER: m_vDisplaySize4x3 ist ung\xfcltig!\n");
      sx = w;
      sy = h;
    } else {
      sx = w / size.X;
      sy = h / size.Y;
    }
    ox = offset.X;
    oy = offset.Y;
  } else if (Project) {
    const VGK::ElementTriple& res = Project->Display.Resolution;
    // A zero resolution keeps one unit per pixel instead of dividing by it.
    sx = res.X != 0.0f ? w / res.X : 1.0f;
    sy = res.Y != 0.0f ? h / res.Y : 1.0f;
  }
  // The projection below divides by both scales, and a back buffer of width or height 0 would make
  // one of them zero.
  if (sx == 0.0f || !std::isfinite(sx)) sx = 1.0f;
  if (sy == 0.0f || !std::isfinite(sy)) sy = 1.0f;
  ScaleX = sx;
  ScaleY = sy;
  OffsetX = ox;
  OffsetY = oy;
  // The larger y value is passed as the bottom edge, so y grows downwards as it does in window
  // coordinates.
  const D3DMATRIX projection = VGK::OrthoOffCenterLH(ox, ox + w / sx, oy + h / sy, oy, -100.0f, 100.0f);
  Device->SetTransform(D3DTS_PROJECTION, &projection);
  UnitScaleMatrix = VGK::ScalingMatrix(sx, sy, 1.0f);
}

// Draws one frame. While a video plays, only the frame's end is run and no dialog is drawn.
bool CQR_3DViewer::Render() {
  RestoreDeviceObjects();
  SetupDisplayArea();
  // The marker is logged when a video starts to play, not on every frame it
  // plays (a long film would fill the log with it).
  const bool videoPlaying = theVideoPlayer.Playing != 0;
  if (videoPlaying && !LoggedVideoPlaying) DebugWrite(kStyleFrontEnd, "theVideoPlayer.m_bPlaying?\n");
  LoggedVideoPlaying = videoPlaying;
  if (videoPlaying) {
    // The full-window video moves on with each present of the window.
    if (Device) EndFrame();
    return true;
  }
  // The mouse object is hidden while the dialogs are drawn and then drawn last, on top of them.
  // Any way out after this point must give it back its old visibility, as the one for a missing
  // device does.
  VGK::CQ_Element* mouseObject = Project ? MouseObject(*Project) : nullptr;
  bool mouseVisible = false;
  if (mouseObject) {
    mouseVisible = mouseObject->IsVisible();
    mouseObject->SetVisible(false);
  }
  if (!HasDevice()) {
    DebugWrite(kStyleDrawing, "BeginDraw failed\n");
    if (mouseObject) mouseObject->SetVisible(mouseVisible);
    return false;
  }
  if (!RaceSession.Running) {
    BeginFrame();
    // The grey stays when no dialog is open or the first open one is not an element; otherwise
    // that dialog's colour is the background.
    D3DCOLOR colour = 0xFF808080u;
    if (!Project->OpenDialogs.empty()) {
      if (auto* first = dynamic_cast<VGK::CQ_Element*>(Project->FindObject(Project->OpenDialogs.front()))) {
        const VGK::ElementTriple c = first->GetColor();
        // Drops the fraction and keeps the low 8 bits, so values wrap instead of being clamped:
        // 300 gives 44 and -1 gives 255. A value that is not finite counts as 0, because
        // converting it to an integer is undefined.
        auto channel = [](float v) {
          return std::isfinite(v) ? static_cast<std::uint32_t>(static_cast<std::int64_t>(v) & 0xFF) : 0u;
        };
        colour = 0xFF000000u | (channel(c.X) << 16) | (channel(c.Y) << 8) | channel(c.Z);
      }
    }
    DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
    // Direct3D 9 rejects the whole Clear call if stencil is requested and the depth buffer has
    // none.
    if (GraphicsDevice.HasStencil) flags |= D3DCLEAR_STENCIL;
    Device->Clear(0, nullptr, flags, colour, 1.0f, 0);
  }
  RunRaceFrame();
  // Drawn in the order of the list, so later dialogs come after earlier ones. A name without an
  // object is skipped.
  for (const std::string& name : Project->OpenDialogs) {
    if (!Project->FindObject(name)) continue;
    DrawDialogTree(Project->Hierarchie.find(name));
  }
  if (mouseObject) {
    mouseObject->SetVisible(mouseVisible);
    DrawObject(mouseObject);
  }
  return DrawScene();
}

}  // namespace MOSK

// ------------------------------------------------------------- free functions

bool UpdatePlayerFrame(CMOSKPlayerimpl* player, int elapsedMs) {
  // Runs one step of the front end, before the frame is drawn. The mouse object is moved first, so
  // the messages handled next see it at the current position. The result is the processor's, or
  // false without a player.
  if (!player) return false;
  MOSK::CQR_3DViewer& viewer = player->viewer;
  viewer.ClearDebugLines();
  if (viewer.ShowDebugLines) {
    for (int port = 0; port < VGK::CQ_Processor::kPortCount; ++port) {
      // A port that the processor has no entry for is shown with an empty focus.
      const std::string focus =
          port < static_cast<int>(player->processor.Ports.size()) ? player->processor.Ports[port].Focus : std::string();
      viewer.AddDebugLine("Port " + std::to_string(port) + ", Fokus '" + focus + "'");
    }
  }
  const bool wide = ConfigSettings.Wide != 0;
  if (wide && !gLoggedWide) {
    gLoggedWide = true;
    DebugWrite(kStyleGeneral, "mit widescreen\n");
  } else if (!wide && !gLoggedNarrow) {
    gLoggedNarrow = true;
    DebugWrite(kStyleGeneral, "ohne widescreen\n");
  }
  const VGK::DisplaySettings& display = player->project.Display;
  const VGK::ElementTriple& size = wide ? display.DisplaySize16x9 : display.DisplaySize4x3;
  const VGK::ElementTriple& offset = wide ? display.DisplayOffset16x9 : display.DisplayOffset4x3;
  int w = 0, h = 0;
  // A minimised window has no client area: the mouse keeps its last place.
  if (player->QueryClientSize(w, h)) {
    // Scales from window pixels to dialog units. With a client width of 1280, a display width of
    // 640 and an offset of 10, a mouse at pixel 320 maps to 320 * 640 / 1280 + 10 = 170.
    player->mappedMouse.X = player->mouse[0] * size.X / static_cast<float>(w) + offset.X;
    player->mappedMouse.Y = player->mouse[1] * size.Y / static_cast<float>(h) + offset.Y;
    player->mappedMouse.Z = offset.Z;
  }
  if (VGK::CQ_Element* mouseObject = MouseObject(player->project)) mouseObject->SetPosition(player->mappedMouse);
  player->processor.ProcessMessageQueue(player->mappedMouse);
  player->processor.EmptyMessages();
  return player->processor.Update(elapsedMs);
}

void SetMouseObjectVisible(CMOSKPlayer* player, const std::uint8_t* visible) {
  // A null pointer for the flag leaves the visibility unchanged.
  if (!player || !player->Impl || !visible) return;
  if (VGK::CQ_Element* mouseObject = MouseObject(player->Impl->project)) mouseObject->SetVisible(*visible != 0);
}

std::uint8_t FrontEndKeyCode(WPARAM key) {
  switch (key) {
    case VK_RETURN: return 1;
    case VK_BACK: return 2;
    case VK_TAB: return 3;
    case VK_DELETE: return 4;
    case VK_INSERT: return 5;
    case VK_HOME: return 6;
    case VK_END: return 7;
    case VK_UP: return 9;
    case VK_DOWN: return 10;
    case VK_LEFT: return 11;
    case VK_RIGHT: return 12;
    case VK_ESCAPE: return 132;
    default: break;
  }
  // F1 to F12 follow on from Escape's 132: F1 gives 133 and F12 gives 144. Keys without a code
  // give 0, and the key handler posts nothing for them.
  if (key >= static_cast<WPARAM>(VK_F1) && key <= static_cast<WPARAM>(VK_F1 + 11))
    return static_cast<std::uint8_t>(133 + (key - VK_F1));
  return 0;
}

// Returns 0 for every message. While the edit control is active it gets the pressed keys, and the
// dialogs see neither presses nor releases; otherwise keys and mouse buttons become queued
// messages that UpdatePlayerFrame handles later.
LRESULT PlayerKeyHandler(UINT msg, WPARAM wParam, LPARAM lParam, CMOSKPlayerimpl* player) {
  if (!player || !bFrontEndInputEnable) return 0;
  VGK::CEditControl& edit = player->processor.EditControl;
  switch (msg) {
    case WM_KEYDOWN: {
      // Tab ends the typing as Return does and then moves the focus on as
      // it does on any page, so that Tab then Return reaches the next button.
      if (edit.IsActive() && !(wParam == VK_TAB && edit.Commit())) {
        EditControlKey(edit, static_cast<int>(wParam));
        return 0;
      }
      // Escape held down repeats; the repeat would go back from the page its
      // first press opened (the race's menu closing as it opens).
      if (wParam == VK_ESCAPE && (lParam & (LPARAM(1) << 30)) != 0) return 0;
      if (player->project.EnableDebugKeys) {
        if (const std::uint8_t keypad = KeypadCode(wParam)) Post(4, keypad, 2, 2);
        switch (wParam) {
          case kKeyF9:
            DebugWrite(kStyleGeneral, "dump\n");
            VGK::DumpDataset(player->project.DataSet, "ds_dump.txt");
            break;
          case 'W':
            player->viewer.ToggleWireframe();
            break;
          case 'M':
            player->viewer.ShowDebugLines = !player->viewer.ShowDebugLines;
            break;
          case 'F':
            if (!theVideoPlayer.Playing) {
              // ShowCursor changes a counter, and the cursor is visible only from 0 upwards, so
              // one call may not be enough. The limit of 64 ends the loop if the counter never
              // gets there.
              for (int i = 0; i < 64 && ShowCursor(TRUE) < 0; ++i) {
              }
              player->viewer.InitFromAdapter();
            }
            break;
          default:
            break;
        }
      }
      // Works without the debug keys too. It returns before the general path, so the press of F11
      // never reaches the dialogs although FrontEndKeyCode has a code for it.
      if (wParam == kKeyF11) {
        NextScreenshotName(player);
        return 0;
      }
      if (const std::uint8_t code = FrontEndKeyCode(wParam)) Post(4, code, 2, 1);
      return 0;
    }
    case WM_KEYUP: {
      if (edit.IsActive()) return 0;
      if (const std::uint8_t code = FrontEndKeyCode(wParam)) Post(4, code, 1, 1);
      if (const std::uint8_t keypad = KeypadCode(wParam)) Post(4, keypad, 1, 2);
      return 0;
    }
    case WM_CHAR: {
      const auto c = static_cast<unsigned char>(wParam & 0xFF);
      // Return, Backspace and Escape also arrive here as characters below 32, but their WM_KEYDOWN
      // has already dealt with them. Square brackets are never inserted.
      if (edit.IsActive() && c >= 32 && c != '[' && c != ']') edit.InsertText(std::string(1, static_cast<char>(c)));
      return 0;
    }
    case WM_MOUSEMOVE: {
      // The position is packed in one value, x in the low 16 bits and y in the high 16: 0x00030005
      // is x 5, y 3. These are raw pixels; UpdatePlayerFrame maps them to dialog units.
      const auto bits = static_cast<std::uint32_t>(lParam);
      player->mouse[0] = static_cast<float>(bits & 0xFFFFu);
      player->mouse[1] = static_cast<float>((bits >> 16) & 0xFFFFu);
      player->mouse[2] = 0.0f;
      return 0;
    }
    case WM_LBUTTONDOWN: Post(3, 1, 2, 0); return 0;
    case WM_LBUTTONUP: Post(3, 1, 1, 0); return 0;
    case WM_RBUTTONDOWN: Post(3, 2, 2, 0); return 0;
    case WM_RBUTTONUP: Post(3, 2, 1, 0); return 0;
    default: return 0;
  }
}

// Counts up the number at the end of a name and pads it to at least four digits: "shot0099"
// becomes "shot0100", "shot9999" becomes "shot10000" and "shot" becomes "shot0001".
std::string IncrementNumberSuffix(const std::string& text) {
  const std::size_t last = text.find_last_not_of("0123456789");
  // With no character other than digits there is no prefix to keep, and a 1 is appended: "12"
  // gives "121", and an empty text gives "1".
  if (last == std::string::npos) return text + "1";
  const std::string prefix = text.substr(0, last + 1);
  std::string digits = text.substr(last + 1);
  // Decimal increment of the digit text itself: no width limit, no overflow.
  int i = static_cast<int>(digits.size()) - 1;
  // Goes from the last digit to the left: a 9 turns to 0 and carries on, any other digit goes up
  // by one and ends the loop. "0099" becomes "0100".
  for (; i >= 0; --i) {
    if (digits[static_cast<std::size_t>(i)] == '9') {
      digits[static_cast<std::size_t>(i)] = '0';
    } else {
      ++digits[static_cast<std::size_t>(i)];
      break;
    }
  }
  // The index falls below 0 when every digit was a 9 or there were none, so the carry needs a new
  // leading digit.
  if (i < 0) digits.insert(digits.begin(), '1');
  // The number without leading zeros, then right-aligned to 4 digits.
  const std::size_t nonZero = digits.find_first_not_of('0');
  digits = nonZero == std::string::npos ? "0" : digits.substr(nonZero);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return prefix + digits;
}

// Counts on from the last name until no .bmp of that name exists, then asks the viewer for the
// screenshot. It always returns true, even without a player.
bool NextScreenshotName(CMOSKPlayerimpl* player) {
  std::string candidate = IncrementNumberSuffix(gScreenshotName);
  while (plat::FileExists(candidate + ".bmp")) candidate = IncrementNumberSuffix(candidate);
  // Remembered at once and not when the file is written, so two requests in quick succession still
  // get different names.
  gScreenshotName = candidate;
  if (player) player->viewer.RequestScreenshot(candidate + ".bmp");
  return true;
}

void ResetScreenshotNameForTest() { gScreenshotName = "shot0000"; }

// No drawn frame ever waits here for its present: the viewer presents each
// frame at the end of its own draw, and scripts start videos between frames.
bool PlayFullWindowVideo(CMOSKPlayer*, const char* fileName) { return theVideoPlayer.PlayFile(fileName) != 0; }

// True even when no video was playing, so a script may stop without checking first.
bool StopFullWindowVideo() {
  if (theVideoPlayer.Playing) theVideoPlayer.Stop();
  return true;
}

// ------------------------------------------------------------ device reset

MOSK::CMOSKPlayer* DeviceResetPlayer() { return &FrontEndPlayer; }

namespace {
// Calls f on each video box among the project's objects and passes over the other kinds. Does
// nothing when the player or its Impl is null.
template <typename F>
void ForEachVideoBox(MOSK::CMOSKPlayer* player, F f) {
  if (!player || !player->Impl) return;
  for (auto& [name, object] : player->Impl->project.Objects) {
    if (auto* box = dynamic_cast<VGK::CQ_VideoBox*>(object)) f(*box);
  }
}
}  // namespace

// The first half of a pair around a device reset; RestoreVideoBoxTextures is the second and visits
// the same boxes, as long as the project is not reloaded in between.
void ReleaseVideoBoxTextures(MOSK::CMOSKPlayer* player) {
  ForEachVideoBox(player, [](VGK::CQ_VideoBox& box) { box.ReleaseTextures(); });
}

void RestoreVideoBoxTextures(MOSK::CMOSKPlayer* player) {
  ForEachVideoBox(player, [](VGK::CQ_VideoBox& box) { box.RestoreTextures(); });
}
