// The chain of viewers through which the front end draws on the game's
// device. CD3DViewer holds the device, the adapter's modes (the display
// format decides which texture formats are offered), the 2D states, the
// texture cache, the font list, a debug font and the screenshot request.
// CQ_3DViewer adds the frame sequence, on-screen debug lines and the
// unit-scale matrix; CQ_3DObjectViewer draws front-end elements;
// CQ_3DProjectViewer is bound to a project and draws its dialogs.
//
// The viewer never creates, resets or presents the device itself: it takes
// the game's device and ends each frame through EndFrame. Main thread only.
#pragma once

#include "MOSKCommon/Vgk/VGK_DX8Font.h"
#include "MOSKCommon/Vgk/VGK_DX8Texture.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "platform/D3D9.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct CarViewerRecord;

namespace VGK {

class CQ_Element;
class CQ_NamedObject;
class CQ_Project;

// Behaviour and capability bits the enumeration asks about.
constexpr DWORD D3DCREATE_PUREDEVICE = 0x00000010;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x00000080;
constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000;
constexpr DWORD D3DDEVCAPS_PUREDEVICE = 0x00100000;

constexpr int kMaxAdapters = 10;
constexpr int kMaxDevicesPerAdapter = 5;
constexpr int kModeTableSize = 100;
constexpr int kMaxDisplayFormats = 20;

struct D3DModeInfo {
  UINT Width = 0;
  UINT Height = 0;
  DWORD Behavior = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DFORMAT DepthStencilFormat = D3DFMT_UNKNOWN;
};

struct D3DDeviceInfo {
  D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
  D3DCAPS9 Caps{};
  const char* Name = "";
  bool CanDoWindowed = false;
  std::vector<D3DModeInfo> Modes;
  DWORD CurrentMode = 0;
  bool Windowed = false;
  D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
};

struct D3DAdapterInfo {
  D3DADAPTER_IDENTIFIER9 Identifier{};
  D3DDISPLAYMODE DesktopMode{};
  DWORD DeviceCount = 0;
  D3DDeviceInfo Devices[kMaxDevicesPerAdapter];
  DWORD CurrentDevice = 0;
};

// The debug text font: a fixed 16-pixel line height over the engine's
// bitmap font.
struct DebugFont {
  int Height = 16;
};

// A vertex buffer with a system-memory copy for re-creation. Nothing makes
// one; the viewer's clean-up releases what is registered.
struct CDX8VertexBuffer {
  IDirect3DVertexBuffer9* Buffer = nullptr;
  UINT Size = 0;
  DWORD Usage = 0;
  DWORD FVF = 0;
  D3DPOOL Pool = D3DPOOL_MANAGED;
  std::vector<std::uint8_t> Copy;
};

class CD3DViewer {
 public:
  CD3DViewer();
  CD3DViewer(const CD3DViewer&) = delete;
  CD3DViewer& operator=(const CD3DViewer&) = delete;
  virtual ~CD3DViewer();

  // Slots 0 to 14.
  virtual HRESULT PrepareScene() { return 0; }
  virtual HRESULT AcceptDeviceBehavior(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT format);
  virtual HRESULT AfterEnumeration() { return 0; }
  virtual HRESULT AfterCleanup() { return 0; }
  virtual HRESULT CreateDeviceObjects() { return 0; }
  virtual HRESULT RestoreDeviceObjects();
  virtual HRESULT LoseDeviceObjects() { return 0; }
  virtual HRESULT DestroyDeviceObjects() { return 0; }
  virtual void PickDefaultMode(D3DDeviceInfo& device);
  virtual HRESULT InitFromAdapter();
  virtual void DrawString(CDX8Font* font, float x, float y, const std::string& text);
  virtual void DrawStringEx(CDX8Font* font, float x, float y, const std::string& text, float scaleX, float scaleY,
                            D3DCOLOR topLeft, D3DCOLOR topRight, D3DCOLOR bottomLeft, D3DCOLOR bottomRight);
  virtual int DrawDebugText(int x, int y, const std::string& text, D3DCOLOR colour);
  virtual int DrawGlyph(CDX8Font* font, float x, float y, std::uint8_t code);
  virtual int DrawGlyphEx(CDX8Font* font, float x, float y, std::uint8_t code, float scaleX, float scaleY,
                          D3DCOLOR topLeft, D3DCOLOR topRight, D3DCOLOR bottomLeft, D3DCOLOR bottomRight);

  // The modes of one adapter in one display format. The platform's
  // Direct3D object lists no modes, so this asks the platform's mode list;
  // tests give their own.
  virtual std::vector<D3DDISPLAYMODE> ListAdapterModes(UINT adapter, D3DFORMAT format);

  // 1 when no adapter has a usable device, 2 otherwise.
  int EnumerateAdapters();
  HRESULT PickDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, D3DFORMAT* depthFormat);
  HRESULT InitializeViewer();
  void CleanupViewer();
  void ReleaseDeviceObjects();
  void CreateDebugFont();
  // Hands the viewer the game's Direct3D object and the client size.
  void SetDirect3D(IDirect3D9* d3d) { D3D = d3d; }
  void SetClientSize(int width, int height) {
    ClientWidth = width;
    ClientHeight = height;
  }

  // The display format of the in-use mode (X8R8G8B8 when there is none):
  // the adapter format of every texture format check.
  D3DFORMAT DisplayFormat() const;
  // Whether the adapter offers the format as a texture format.
  bool IsTextureFormatOffered(D3DFORMAT format) const;
  // Small video memory: the picture and font loaders prefer 16-bit formats.
  bool LowVideoMemory() const;

  void ScreenToRay(D3DVECTOR& nearPoint, D3DVECTOR& farPoint, float x, float y);
  void DrawFlatRect(D3DCOLOR colour, float x, float y, float z, float width, float height);
  void DrawFlatLine(D3DCOLOR colour, float x1, float y1, float z1, float x2, float y2, float z2);
  // Asks for the back buffer to be saved as a BMP file at the next end of frame.
  void RequestScreenshot(const std::string& fileName);
  // Writes the back buffer as a BMP file; false when it cannot be read or written.
  bool SaveBackBufferBmp(const std::string& fileName);
  void ToggleWireframe();

  // Adapters.
  D3DAdapterInfo Adapters[kMaxAdapters];
  DWORD AdapterCount = 0;
  DWORD CurrentAdapter = 0;
  // State.
  bool Active = false;
  bool Ready = false;
  bool ScreenshotRequested = false;
  std::string ScreenshotFile;
  bool Wireframe = false;
  UINT InUseAdapter = 0;
  D3DModeInfo* InUseMode = nullptr;
  D3DCAPS9 DeviceCaps{};
  UINT BackBufferWidth = 0;
  UINT BackBufferHeight = 0;
  DWORD BehaviorFlags = 0;
  std::unique_ptr<DebugFont> DebugTextFont;
  bool UseDepth = false;
  IDirect3D9* D3D = nullptr;               // the game's, not owned
  IDirect3DDevice9* Device = nullptr;      // the game's, not owned
  int ClientWidth = 0;
  int ClientHeight = 0;
  // Small video memory override for tests: -1 follows the device, 0 or 1 forces.
  int LowVideoMemoryOverride = -1;

  std::map<std::string, CDX8MultiTexture*> TextureCache;  // owned
  std::vector<std::unique_ptr<CDX8Font>> FontList;
  std::vector<CDX8VertexBuffer*> VertexBuffers;           // owned

 protected:
  // The 2D states and the orthographic projection over the back buffer with
  // the given near plane.
  void SetStates2D(float nearPlane);
};

class CQ_3DViewer : public CD3DViewer {
 public:
  static constexpr int kDefaultMaxDebugLines = 25;

  CQ_3DViewer();
  ~CQ_3DViewer() override;

  HRESULT AcceptDeviceBehavior(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT format) override;
  HRESULT CreateDeviceObjects() override { return 0; }
  HRESULT RestoreDeviceObjects() override;
  HRESULT DestroyDeviceObjects() override { return 0; }

  // Slots 16 to 22.
  virtual void DrawShadowedText(float x, float y, const std::string& text, D3DCOLOR colour);
  virtual bool Render();
  virtual bool HasDevice();
  virtual bool DrawContent() { return true; }
  virtual bool DrawScene();
  virtual void DrawDebugLines();
  virtual void ReleaseViewerObjects() {}

  void AddDebugLine(const std::string& text);
  void TrimDebugLines();
  void ClearDebugLines() { DebugLines.clear(); }

  D3DMATRIX UnitScaleMatrix{};
  std::list<std::string> DebugLines;  // oldest first
  int MaxDebugLines = kDefaultMaxDebugLines;
  bool ShowDebugLines = true;
};

class CQ_Font;
class CQ_Text;

// One line of a text's layout: the characters [Start, End) of the string.
struct TextLine {
  std::size_t Start = 0;
  std::size_t End = 0;
  float Width = 0.0f;
  bool HardBreak = false;  // ended by a line feed
};

// What the layout needs of the font and the element's scaling.
struct TextMetrics {
  const CDX8Font* Font = nullptr;
  float ScaleX = 1.0f, ScaleY = 1.0f;
  float Spacing = 1.0f;
  float SpaceWidth = 0.0f;
  float QuadWidth = 0.0f;
  float LineHeight = 0.0f;
};

// An inline element "{{name}}" at a position of the string: its object
// and the position right after "}}" (null object when the characters are
// ordinary glyphs).
struct InlineRef {
  CQ_Element* Element = nullptr;
  std::size_t After = 0;
};

class CQ_3DObjectViewer : public CQ_3DViewer {
 public:
  ~CQ_3DObjectViewer() override;

  // Slots 23 to 29: one element, then each kind of element.
  virtual void DrawObject(CQ_NamedObject* object);
  virtual void DrawVideoBox(CQ_Element& element);
  virtual void DrawLine(CQ_Element& element);
  virtual void DrawBox(CQ_Element& element);
  virtual void DrawImage(CQ_Element& element);
  virtual void DrawText(CQ_Element& element);
  virtual bool RefreshFromCells(CQ_Element&) { return true; }

  // The element's rectangle in its colour with two diagonals and a note.
  void DrawPlaceholder(CQ_Element& element, const std::string& text, D3DCOLOR diagonal);
  // The tiles of a picture over an image element, stretched or repeated.
  void DrawBitmapTiles(CQ_Element& element, const CDX8MultiTexture& texture, bool shadow);
  // The car view's texture over the image, faded by the view's alpha.
  void DrawCarViewQuad(CQ_Element& element, const CarViewerRecord& view, bool shadow);
  void SetTextStates();
  void LayoutAndDrawText(CQ_Text& text, const CQ_Font& resource, const CDX8Font& font, bool shadow);
  // The text's lines as the drawing breaks them (before trimming).
  std::vector<TextLine> BreakTextLines(const CQ_Text& text, const TextMetrics& metrics);
  // The inline element at position i of the text (searching "}}" up to limit).
  InlineRef FindInline(const CQ_Text& text, std::size_t i, std::size_t limit) const;
  // The derived sizes of one drawing of the text.
  TextMetrics MeasureText(const CQ_Text& text, const CQ_Font& resource, const CDX8Font& font) const;
  // (-0.5, -0.5) through the unit-scale matrix: texels meet pixels.
  D3DVECTOR HalfPixelOffset() const;

  const std::map<std::string, CQ_NamedObject*>* ResourceObjects = nullptr;  // not owned
  const std::map<std::string, CQ_NamedObject*>* InlineObjects = nullptr;    // not owned
  std::string ResourceFolder;
  // The front end's logging switch: missing pictures and fonts show a placeholder.
  bool ShowMissing = false;
  // The millisecond clock of the edit cursor's blink (null: the system's).
  DWORD (*BlinkClock)() = nullptr;
  // Inline elements drawn inside inline elements stop at this depth.
  static constexpr int kMaxInlineDepth = 4;
  // Repetitions of a repeated picture per axis at most.
  static constexpr int kMaxRepeats = 1024;

 protected:
  int InlineDepth = 0;
};

// Trims the soft lines' blanks (their widths shrink by the space width per
// blank) and removes soft lines left empty; hard lines stay as they are.
void TrimTextLines(std::vector<TextLine>& lines, const std::string& text, float spaceWidth);

// The four corner colours (top-left, top-right, bottom-left, bottom-right)
// of an element: its colour and alpha, or its two-colour gradient.
void CornerColours(const CQ_Element& element, D3DCOLOR out[4]);
// The shadow's colour: alpha = shadow alpha x alpha / 256.
D3DCOLOR ShadowColour(const CQ_Element& element);

class CQ_3DProjectViewer : public CQ_3DObjectViewer {
 public:
  bool HasDevice() override;
  bool DrawContent() override { return DrawProject(); }
  bool RefreshFromCells(CQ_Element& element) override;
  // Slot 30: the object of a hierarchy entry, then its children in order,
  // each object at most once (a cycle in the hierarchy ends there).
  virtual void DrawDialogTree(HierarchyMap::const_iterator entry);

  bool DrawProject();
  void SetProject(CQ_Project* project);
  CQ_Project* GetProject() const { return Project; }

 protected:
  struct DialogTreeWalk {
    std::vector<const std::string*> Path;  // the hierarchy names from the dialog down
    int Draws = 0;
  };
  static constexpr int kMaxDialogTreeDraws = 1 << 16;
  void DrawDialogTreeOnce(HierarchyMap::const_iterator entry, DialogTreeWalk& walk);

  CQ_Project* Project = nullptr;  // not owned
};

// Each of red, green and blue times alpha / 255, truncated; alpha unchanged.
D3DCOLOR PremultiplyAlpha(D3DCOLOR colour);

// The resource folder of a project: RessourcenPfad with a trailing
// backslash, put after the project file's folder when relative, with "."
// and ".." resolved.
std::string ProjectResourceFolder(const CQ_Project& project);

// Matrix helpers of the viewers (row vectors, as the device takes them).
D3DMATRIX OrthoOffCenterLH(float left, float right, float bottom, float top, float zNear, float zFar);
D3DMATRIX LookAtLH(const D3DVECTOR& eye, const D3DVECTOR& at, const D3DVECTOR& up);
D3DMATRIX ScalingMatrix(float sx, float sy, float sz);
// False when the matrix cannot be inverted.
bool InvertMatrix(const D3DMATRIX& m, D3DMATRIX& out);

}  // namespace VGK
