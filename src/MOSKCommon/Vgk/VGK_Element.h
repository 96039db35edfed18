// The visual elements of the menus as objects of the project: their values,
// their text form, bounds and hit tests, the dialog's page settings and the
// slider's data binding. Drawing them belongs to the viewer.
#pragma once

#include "MOSKCommon/Vgk/VGK_ScriptOwner.h"
#include "MOSKCommon/Vgk/VGK_Variant.h"

#include <cstdint>
#include <string>
#include <vector>

class VideoTexture;
class IDirect3DTexture9;

struct CarViewerRecord;

namespace VGK {

class CQ_NDDataSet;
class CQ_Project;
class CQ_Processor;
class IAnimator;

// Three floats: a point, a size or a colour.
struct ElementTriple {
  float X = 0.0f, Y = 0.0f, Z = 0.0f;
  friend bool operator==(const ElementTriple&, const ElementTriple&) = default;
};

// An origin and an extent; extents may be negative.
struct BoundingBox {
  float X = 0, Y = 0, Z = 0, Width = 0, Height = 0, Depth = 0;
  ElementTriple Centre() const { return {X + Width / 2, Y + Height / 2, Z + Depth / 2}; }
};
// Moves the origin by every negative extent and makes that extent positive.
void NormalizeBoundingBoxInPlace(BoundingBox& box);
// Edges included.
bool BoxContainsPoint(const BoundingBox& box, const ElementTriple& p);

class CQ_Element : public CQ_ScriptOwner {
 public:
  CQ_Element() = default;
  CQ_Element(const CQ_Element&) = default;
  // Deletes the running animators of the element's fields.
  ~CQ_Element() override;
  CQ_Element* Clone() const override { return NewObject<CQ_Element>(NameRef(), *this); }
  CQ_Element* Create() const override { return NewObject<CQ_Element>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Element"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  bool IsElement() const override { return true; }
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;

  virtual bool IsRectangular() const { return false; }
  virtual bool IsBitmapped() const { return false; }
  // Children in the project's hierarchy move along.
  virtual void SetPosition(const ElementTriple& p);
  virtual ElementTriple GetPosition() const { return Position; }
  virtual void MoveTo(const ElementTriple& p) { SetPosition(p); }
  void MoveBy(const ElementTriple& d);
  virtual void SetColor(const ElementTriple& c) { Color = c; }
  virtual ElementTriple GetColor() const { return Color; }
  virtual void SetAlpha(int alpha) { Alpha = alpha; }
  virtual int GetAlpha() const { return Alpha; }
  virtual void SetVisible(bool visible) { Visible = visible; }
  virtual bool IsVisible() const { return Visible; }
  virtual void SetTabStop(bool tabStop);
  virtual bool IsTabStop() const { return TabStop; }
  virtual BoundingBox GetBounds() const;
  BoundingBox GetBoundingBox() const { return GetBounds(); }
  virtual bool ContainsPoint(const ElementTriple& p) const;
  // Both corners of the normalised bounds lie in the box (edges included).
  virtual bool IsInsideBox(const BoundingBox& box) const;
  // Appends every hierarchy descendant, depth first, each once (never the
  // element itself, even when the hierarchy has a cycle).
  virtual void CollectDescendants(std::vector<CQ_Element*>& out) const;
  // Reads "keyword , value" of an animation statement from the keyword on
  // and makes the animator (null for a keyword that cannot be animated).
  virtual TokenPos ExtractAnimProps(const TokenVector& tokens, TokenPos& current, TokenPos end, float duration,
                                    bool relative, IContext* context, IAnimator*& animator);

  ElementTriple GetSecondColor() const { return SecondColor; }
  void SetSecondColor(const ElementTriple& c) { SecondColor = c; }
  bool HasGradient() const { return Gradient; }
  void SetGradient(bool on) { Gradient = on; }
  int GetGradientDirection() const { return GradientDirection; }
  void SetGradientDirection(int degrees) { GradientDirection = degrees; }
  bool HasShadow() const { return Shadow; }
  void SetShadow(bool on) { Shadow = on; }
  ElementTriple GetShadowOffset() const { return ShadowOffset; }
  void SetShadowOffset(const ElementTriple& o) { ShadowOffset = o; }
  int GetShadowAlpha() const { return ShadowAlpha; }
  void SetShadowAlpha(int alpha) { ShadowAlpha = alpha; }
  ElementTriple GetShadowColor() const { return ShadowColor; }
  void SetShadowColor(const ElementTriple& c) { ShadowColor = c; }

  CQ_Project* OwningProject() const;
  // The processor that runs the owning project (null when none).
  CQ_Processor* OwningProcessor() const;

  static std::uint16_t ClassToken;
  static std::uint16_t Words[19];  // indexed like ElementKeywordSpecs()

 protected:
  // The elements one position change has moved so far: a hierarchy that
  // names an element twice, or runs in a circle, moves each once.
  using MovedElements = std::vector<const CQ_Element*>;
  void SetPositionWithin(const ElementTriple& p, MovedElements& moved);
  virtual void MoveByWithin(const ElementTriple& d, MovedElements& moved);
  // Registers the animator in the processor (replacing one of the same field).
  void EnterAnimator(CQ_Processor& processor, IAnimator* animator);
  // Position animations also move the descendants; false after logging when
  // the project or its processor is missing.
  bool AnimateDescendants(const ElementTriple& end, float duration);
  void CollectDescendantsOf(const CQ_Element* root, std::vector<CQ_Element*>& out) const;

  ElementTriple Position;
  ElementTriple Color{255, 255, 255};
  int Alpha = 255;
  bool Visible = true;
  bool TabStop = false;
  ElementTriple SecondColor{255, 255, 255};
  bool Gradient = false;
  int GradientDirection = 270;
  bool Shadow = false;
  ElementTriple ShadowOffset{5, 5, 0};
  int ShadowAlpha = 128;
  ElementTriple ShadowColor;
};

class CQ_Line : public CQ_Element {
 public:
  CQ_Line() { End = {20, 20, 0}; }
  CQ_Line* Clone() const override { return NewObject<CQ_Line>(NameRef(), *this); }
  CQ_Line* Create() const override { return NewObject<CQ_Line>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Line"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  BoundingBox GetBounds() const override;
  void MoveTo(const ElementTriple& p) override;
  TokenPos ExtractAnimProps(const TokenVector& tokens, TokenPos& current, TokenPos end, float duration, bool relative,
                            IContext* context, IAnimator*& animator) override;

  virtual void SetEndPosition(const ElementTriple& e) { End = {e.X, e.Y, 0}; }
  virtual ElementTriple GetEndPosition() const { return End; }

  static std::uint16_t ClassToken;
  static std::uint16_t Words[1];

 protected:
  void MoveByWithin(const ElementTriple& d, MovedElements& moved) override;

 private:
  ElementTriple End;
};

class CQ_AbstractRectangular : public CQ_Element {
 public:
  CQ_AbstractRectangular() = default;
  CQ_AbstractRectangular* Clone() const override { return NewObject<CQ_AbstractRectangular>(NameRef(), *this); }
  CQ_AbstractRectangular* Create() const override { return NewObject<CQ_AbstractRectangular>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "AbstractRectangular"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  bool IsRectangular() const override { return true; }
  BoundingBox GetBounds() const override;
  TokenPos ExtractAnimProps(const TokenVector& tokens, TokenPos& current, TokenPos end, float duration, bool relative,
                            IContext* context, IAnimator*& animator) override;

  virtual void SetSize(const ElementTriple& s) { Size = {s.X, s.Y, 0}; }
  virtual ElementTriple GetSize() const { return Size; }

  static std::uint16_t ClassToken;
  static std::uint16_t Words[1];

 protected:
  ElementTriple Size{20, 20, 0};
};

class CQ_Box : public CQ_AbstractRectangular {
 public:
  CQ_Box() = default;
  CQ_Box* Clone() const override { return NewObject<CQ_Box>(NameRef(), *this); }
  CQ_Box* Create() const override { return NewObject<CQ_Box>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Box"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;

  virtual void SetFilled(bool filled) { Filled = filled; }
  virtual bool IsFilled() const { return Filled; }

  static std::uint16_t ClassToken;
  static std::uint16_t Words[1];

 protected:
  bool Filled = false;
};

// A menu page: the project opens and closes it with its hierarchy children.
class CQ_Dialog : public CQ_Box {
 public:
  CQ_Dialog();
  CQ_Dialog* Clone() const override { return NewObject<CQ_Dialog>(NameRef(), *this); }
  CQ_Dialog* Create() const override { return NewObject<CQ_Dialog>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Dialog"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  bool IsDialog() const override { return true; }
  bool IsElement() const override { return false; }

  virtual void SetModal(const std::uint8_t& modal) { Modal = modal != 0; }
  virtual bool IsModal() const { return Modal; }
  int GetPort() const { return Port; }
  void SetPort(int port) { Port = port; }
  std::string GetFocusName() const { return FocusName; }
  void SetFocusName(const std::string& name) { FocusName = name; }

  static std::uint16_t ClassToken;
  static std::uint16_t Words[5];  // indexed like DialogKeywordSpecs()

 private:
  bool Modal = false;
  std::int32_t Port = 0;
  bool UseFocus = false;
  std::string FocusName;
  bool FocusActive = false;
};

class CQ_AbstractBitmapped : public CQ_AbstractRectangular {
 public:
  CQ_AbstractBitmapped() = default;
  CQ_AbstractBitmapped* Clone() const override { return NewObject<CQ_AbstractBitmapped>(NameRef(), *this); }
  CQ_AbstractBitmapped* Create() const override { return NewObject<CQ_AbstractBitmapped>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "AbstractBitmapped"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  bool IsBitmapped() const override { return true; }

  const CellAddress& GetCellAddress() const { return DataCell; }
  void SetCellAddress(const CellAddress& address) { DataCell = address; }

  static std::uint16_t ClassToken;

 protected:
  CellAddress DataCell;
};

class CQ_Image : public CQ_AbstractBitmapped {
 public:
  CQ_Image() = default;
  // A copy starts without a car viewer; assigning deletes the image's own.
  CQ_Image(const CQ_Image& other);
  CQ_Image& operator=(const CQ_Image& other);
  ~CQ_Image() override;
  CQ_Image* Clone() const override { return NewObject<CQ_Image>(NameRef(), *this); }
  CQ_Image* Create() const override { return NewObject<CQ_Image>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Image"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  bool ReplaceRef(const std::string& oldName, const std::string& newName) override;

  std::string GetBitmap() const { return BitmapName; }
  void SetBitmap(const std::string& name) {
    if (BitmapName != name) BitmapName = name;
  }
  bool GetScaleBitmap() const { return ScaleBitmap; }
  void SetScaleBitmap(bool scale) { ScaleBitmap = scale; }
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  // The image's car view (owned; made and destroyed by the car-viewer commands).
  void SetCarViewer(CarViewerRecord* viewer) { CarViewer = viewer; }
  CarViewerRecord* GetCarViewer() const { return CarViewer; }

  static std::uint16_t ClassToken;
  static std::uint16_t Words[2];

 private:
  std::string BitmapName;
  bool ScaleBitmap = true;
  CarViewerRecord* CarViewer = nullptr;
};

class CQ_VideoBox : public CQ_AbstractBitmapped {
 public:
  CQ_VideoBox() = default;
  // A copy starts with no video object and not loaded.
  CQ_VideoBox(const CQ_VideoBox& other);
  CQ_VideoBox& operator=(const CQ_VideoBox&) = delete;
  ~CQ_VideoBox() override;
  CQ_VideoBox* Clone() const override { return NewObject<CQ_VideoBox>(NameRef(), *this); }
  CQ_VideoBox* Create() const override { return NewObject<CQ_VideoBox>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "VideoBox"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  bool ReplaceRef(const std::string& oldName, const std::string& newName) override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;

  std::string GetVideo() const { return VideoName; }
  void SetVideo(const std::string& name) {
    if (VideoName != name) VideoName = name;
  }
  void SetScaleVideo(bool scale) { ScaleVideo = scale; }
  bool GetScaleVideo() const { return ScaleVideo; }

  // Playback. Each does nothing without a video object unless it says so.
  bool VideoLoad();
  bool VideoLoadNext();
  bool VideoLoadList(int first, int count);
  void VideoPlay(bool loop);
  bool VideoPlayNext(bool loop);
  bool LoadNextAndPlay();
  void VideoStop();
  void VideoPause();
  void VideoPauseOn();
  void VideoPauseOff();
  void VideoUnload();
  // The texture to draw this frame (null when none); in list mode an ended
  // video is followed by the next one first.
  IDirect3DTexture9* GetFrameTexture();

  bool IsLoaded() const { return Loaded; }
  bool IsListMode() const { return ListMode; }
  int GetListIndex() const { return ListIndex; }
  int GetListCount() const { return ListCount; }
  VideoTexture* GetVideoObject() const { return Video; }
  // Around a device reset: the video object's two textures.
  void ReleaseTextures();
  void RestoreTextures();

  // A list video that failed to start is tried again after this many ms.
  static constexpr std::uint32_t kListRetryMs = 1000;

  static std::uint16_t ClassToken;
  static std::uint16_t Words[11];

 private:
  std::string VideoName;
  bool ScaleVideo = true;
  VideoTexture* Video = nullptr;  // owned
  int ListCount = 0;
  int ListIndex = 0;
  bool ListMode = false;
  bool Loaded = false;
  bool RetryWaiting = false;
  std::uint32_t RetryAt = 0;
};

// The text element; its cell address names the cell it shows and that the
// edit control changes.
class CQ_Text : public CQ_AbstractBitmapped {
 public:
  CQ_Text() = default;
  CQ_Text* Clone() const override { return NewObject<CQ_Text>(NameRef(), *this); }
  CQ_Text* Create() const override { return NewObject<CQ_Text>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Text"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  bool ReplaceRef(const std::string& oldName, const std::string& newName) override;

  TokenPos ExtractAnimProps(const TokenVector& tokens, TokenPos& current, TokenPos end, float duration, bool relative,
                            IContext* context, IAnimator*& animator) override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;

  std::string GetString() const { return Text; }
  const std::string& StringRef() const { return Text; }
  void SetString(const std::string& text) { Text = text; }
  std::string GetFont() const { return FontName; }
  void SetFont(const std::string& name) { FontName = name; }
  int GetHAlign() const { return HAlign; }
  void SetHAlign(int a) { HAlign = a; }
  int GetVAlign() const { return VAlign; }
  void SetVAlign(int a) { VAlign = a; }
  bool GetWordWrap() const { return WordWrap; }
  void SetWordWrap(bool on) { WordWrap = on; }
  bool GetScale() const { return Scale; }
  void SetScale(bool on) { Scale = on; }
  ElementTriple GetLetterScaling() const { return LetterScaling; }
  void SetLetterScaling(const ElementTriple& v) { LetterScaling = v; }
  ElementTriple GetSpacingScaling() const { return SpacingScaling; }
  void SetSpacingScaling(const ElementTriple& v) { SpacingScaling = v; }

  static std::uint16_t ClassToken;
  static std::uint16_t Words[6];  // indexed like TextKeywordSpecs()

 private:
  std::string Text;
  std::string FontName;
  int HAlign = 0;
  int VAlign = 0;
  bool WordWrap = false;
  bool Scale = true;
  ElementTriple LetterScaling{100, 100, 100};
  ElementTriple SpacingScaling{100, 100, 100};
};

// A data-bound slider: an int in a data-set cell shown by a knob element.
class CQ_Slider : public CQ_Box {
 public:
  CQ_Slider() = default;
  CQ_Slider* Clone() const override { return NewObject<CQ_Slider>(NameRef(), *this); }
  CQ_Slider* Create() const override { return NewObject<CQ_Slider>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Slider"; }
  bool IsSlider() const override { return true; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  bool ReplaceRef(const std::string& oldName, const std::string& newName) override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;

  virtual void StepDown();
  virtual void StepUp();
  // Sets the value from a point of the slider (a click or a drag).
  virtual void SetFromPoint(const ElementTriple& p);
  // Reads the bound value (while active), limits it, writes it back when
  // asked and places the knob (or sizes the bar).
  virtual void Refresh(bool writeBack);

  std::string GetButtonID() const { return ButtonName; }
  std::string GetMinArrowID() const { return MinArrowName; }
  std::string GetMaxArrowID() const { return MaxArrowName; }
  const CellAddress& GetCellAddress() const { return ValueCell; }
  int GetMinValue() const { return MinValue; }
  int GetMaxValue() const { return MaxValue; }
  bool IsBarMode() const { return Bar; }
  bool IsVertical() const { return Vertical; }

  static std::uint16_t ClassToken;
  static std::uint16_t Words[11];  // indexed like SliderKeywordSpecs()

 private:
  CNDVariant& BoundCell(CQ_Project& project) const;
  void LogSlider(int line, const char* text) const;
  int Direction() const { return MinValue < MaxValue ? 1 : -1; }

  CellAddress ValueCell;
  CellAddress MinCell;
  CellAddress MaxCell;
  int MinValue = 1;
  int MaxValue = 100;
  int StepValue = 10;
  std::string ButtonName;
  std::string MinArrowName;
  std::string MaxArrowName;
  bool Vertical = false;
  bool Bar = false;
  bool Active = true;
};

}  // namespace VGK
