#include "MOSKCommon/Vgk/VGK_Element.h"

#include "MOSKCommon/Vgk/VGK_ElementIO.h"
#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_Ressource.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "system/Log.h"

#include <cmath>

namespace VGK {

std::uint16_t CQ_Element::ClassToken = 0;
std::uint16_t CQ_Element::Words[19] = {};
std::uint16_t CQ_Line::ClassToken = 0;
std::uint16_t CQ_Line::Words[1] = {};
std::uint16_t CQ_AbstractRectangular::ClassToken = 0;
std::uint16_t CQ_AbstractRectangular::Words[1] = {};
std::uint16_t CQ_Box::ClassToken = 0;
std::uint16_t CQ_Box::Words[1] = {};
std::uint16_t CQ_Dialog::ClassToken = 0;
std::uint16_t CQ_Dialog::Words[5] = {};
std::uint16_t CQ_AbstractBitmapped::ClassToken = 0;
std::uint16_t CQ_Image::ClassToken = 0;
std::uint16_t CQ_Image::Words[2] = {};
std::uint16_t CQ_VideoBox::ClassToken = 0;
std::uint16_t CQ_VideoBox::Words[11] = {};
std::uint16_t CQ_Text::ClassToken = 0;
std::uint16_t CQ_Text::Words[6] = {};
std::uint16_t CQ_Slider::ClassToken = 0;
std::uint16_t CQ_Slider::Words[11] = {};

using namespace elementio;

void NormalizeBoundingBoxInPlace(BoundingBox& b) {
  if (b.Width < 0) { b.X += b.Width; b.Width = -b.Width; }
  if (b.Height < 0) { b.Y += b.Height; b.Height = -b.Height; }
  if (b.Depth < 0) { b.Z += b.Depth; b.Depth = -b.Depth; }
}

bool BoxContainsPoint(const BoundingBox& b, const ElementTriple& p) {
  return b.X <= p.X && p.X <= b.X + b.Width && b.Y <= p.Y && p.Y <= b.Y + b.Height && b.Z <= p.Z &&
         p.Z <= b.Z + b.Depth;
}

// ---------------------------------------------------------------- CQ_Element

void CQ_Element::Reset() {
  Position = {};
  Color = {255, 255, 255};
  Alpha = 255;
  Visible = true;
  Gradient = false;
  TabStop = false;
  SecondColor = Color;
  GradientDirection = 270;
  Shadow = false;
  ShadowOffset = {5, 5, 0};
  ShadowAlpha = 128;
  ShadowColor = {};
  CQ_ScriptOwner::Reset();
}

void CQ_Element::GetClassToken() { RegisterClassKeywords(*this, ClassToken, ElementKeywordSpecs(), Words); }

void CQ_Element::WriteProperties(std::ostream& os, int depth) const {
  CQ_ScriptOwner::WriteProperties(os, depth);
  if (!(Position == ElementTriple{})) WriteVector(os, depth, "Position", Position);
  WriteVector(os, depth, "Farbe", Color);
  if (Alpha != 255) WriteInt(os, depth, "Alpha", Alpha);
  if (!Visible) WriteBool(os, depth, "Sichtbar", Visible);
  if (Gradient) WriteBool(os, depth, "Verlauf", Gradient);
  if (GradientDirection != 270) WriteInt(os, depth, "VerlaufsRichtung", GradientDirection);
  if (!(SecondColor == ElementTriple{255, 255, 255})) WriteVector(os, depth, "ZweiteFarbe", SecondColor);
  if (Shadow) WriteBool(os, depth, "Schatten", Shadow);
  if (!(ShadowOffset == ElementTriple{5, 5, 0})) WriteVector(os, depth, "SchattenOffset", ShadowOffset);
  if (ShadowAlpha != 128) WriteInt(os, depth, "SchattenAlpha", ShadowAlpha);
  if (!(ShadowColor == ElementTriple{})) WriteVector(os, depth, "SchattenFarbe", ShadowColor);
  if (TabStop) WriteBool(os, depth, "Tabstop", TabStop);
}

TokenPos CQ_Element::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  const std::uint16_t t = GetTokenType(*current);
  // Indices into ElementKeywordSpecs().
  enum { kPosition, kPositionX, kPositionY, kMoveDeltaX, kMoveDeltaY, kFarbe, kAlpha, kSichtbar, kVerlauf,
         kRichtung, kZweiteFarbe, kSchatten, kSchattenOffset, kSchattenAlpha, kSchattenFarbe, kTabstop,
         kMoveDelta, kAnimiere, kAnimiereDelta };
  int word = -1;
  for (int i = 0; i < 19; ++i) {
    if (Is(t, Words[i])) { word = i; break; }
  }
  if (word < 0) return CQ_ScriptOwner::Extract(tokens, current, end, context);

  ElementTriple v;
  int n = 0;
  bool b = false;
  TokenPos r = end;
  switch (word) {
    case kPosition: r = ReadVector(tokens, current, end, context, v); SetPosition(v); break;
    case kPositionX: r = ReadVector(tokens, current, end, context, v); MoveBy({v.X - Position.X, 0, 0}); break;
    case kPositionY: r = ReadVector(tokens, current, end, context, v); MoveBy({0, v.Y - Position.Y, 0}); break;
    case kMoveDeltaX: r = ReadVector(tokens, current, end, context, v); MoveBy({v.X, 0, 0}); break;
    case kMoveDeltaY: r = ReadVector(tokens, current, end, context, v); MoveBy({0, v.Y, 0}); break;
    case kMoveDelta: r = ReadVector(tokens, current, end, context, v); MoveBy(v); break;
    case kFarbe: r = ReadVector(tokens, current, end, context, v); SetColor(v); break;
    case kAlpha: r = ReadInt(tokens, current, end, context, n); SetAlpha(n); break;
    case kSichtbar: r = ReadBool(tokens, current, end, context, b); SetVisible(b); break;
    case kVerlauf: r = ReadBool(tokens, current, end, context, Gradient); break;
    case kRichtung: r = ReadInt(tokens, current, end, context, GradientDirection); break;
    case kZweiteFarbe: r = ReadVector(tokens, current, end, context, SecondColor); break;
    case kSchatten: r = ReadBool(tokens, current, end, context, Shadow); break;
    case kSchattenOffset: r = ReadVector(tokens, current, end, context, ShadowOffset); break;
    case kSchattenAlpha: r = ReadInt(tokens, current, end, context, ShadowAlpha); break;
    case kSchattenFarbe: r = ReadVector(tokens, current, end, context, ShadowColor); break;
    case kTabstop:
      r = ReadBool(tokens, current, end, context, b);
      LogStyled(kStyleGeneral, "tabstop durch scriptaufruf - ");
      SetTabStop(b);
      break;
    default: {
      // An animation enters its animator in the processor, reached through
      // the project; the animators themselves come with the presentation
      // layer, so until then a well-placed statement is stepped over.
      CQ_Project* project = OwningProject();
      if (!project) {
        LogObjects(Describe() + ": Extraktion Animation: Habe kein Projekt!\n");
        return end;
      }
      if (!dynamic_cast<CQ_Processor*>(project->GetParent())) {
        LogObjects(Describe() + ": Extraktion Animation: Habe keinen Prozessor!\n");
        return end;
      }
      r = SkipStatement(current, end);
      break;
    }
  }
  return r;
}

CQ_NamedObject* CQ_Element::Assign(const CQ_NamedObject* source) {
  auto* s = dynamic_cast<const CQ_Element*>(source);
  if (!s || s == this) return this;
  Position = s->Position;
  Color = s->Color;
  Alpha = s->Alpha;
  Visible = s->Visible;
  TabStop = s->TabStop;
  SecondColor = s->SecondColor;
  Gradient = s->Gradient;
  GradientDirection = s->GradientDirection;
  Shadow = s->Shadow;
  ShadowOffset = s->ShadowOffset;
  ShadowAlpha = s->ShadowAlpha;
  ShadowColor = s->ShadowColor;
  return this;
}

CQ_Project* CQ_Element::OwningProject() const { return dynamic_cast<CQ_Project*>(GetParent()); }

void CQ_Element::SetPosition(const ElementTriple& p) {
  ElementTriple d{p.X - Position.X, p.Y - Position.Y, -Position.Z};
  if (d == ElementTriple{}) return;
  Position = {p.X, p.Y, 0};
  CQ_Project* project = OwningProject();
  if (!project) return;
  for (const std::string& child : project->GetHierarchyChildren(NameRef())) {
    if (auto* e = dynamic_cast<CQ_Element*>(project->FindObject(child))) {
      if (e != this) e->MoveBy(d);
    }
  }
}

void CQ_Element::MoveBy(const ElementTriple& d) {
  SetPosition({Position.X + d.X, Position.Y + d.Y, Position.Z + d.Z});
}

void CQ_Element::SetTabStop(bool tabStop) {
  TabStop = tabStop;
  LogStyled(kStyleGeneral, "tabstop gesetzt f\xfcr " + NameRef() + " auf " + (tabStop ? "1" : "0") + "\n");
}

BoundingBox CQ_Element::GetBounds() const { return {Position.X, Position.Y, Position.Z, 0, 0, 0}; }

bool CQ_Element::ContainsPoint(const ElementTriple& p) const {
  BoundingBox b = GetBounds();
  NormalizeBoundingBoxInPlace(b);
  return BoxContainsPoint(b, p);
}

void CQ_Element::CollectDescendants(std::vector<CQ_Element*>& out) const {
  CQ_Project* project = OwningProject();
  if (!project) return;
  for (const std::string& child : project->GetHierarchyChildren(NameRef())) {
    auto* e = dynamic_cast<CQ_Element*>(project->FindObject(child));
    if (!e || e == this) continue;
    // A hierarchy that names an element twice must not make the walk endless.
    bool seen = false;
    for (CQ_Element* o : out) seen |= (o == e);
    if (seen) continue;
    out.push_back(e);
    e->CollectDescendants(out);
  }
}

// ------------------------------------------------------------------- CQ_Line

void CQ_Line::Reset() {
  CQ_Element::Reset();
  End = {Position.X + 20, Position.Y + 20, Position.Z};
}

void CQ_Line::GetClassToken() { RegisterClassKeywords(*this, ClassToken, LineKeywordSpecs(), Words); }

void CQ_Line::WriteProperties(std::ostream& os, int depth) const {
  CQ_Element::WriteProperties(os, depth);
  WriteVector(os, depth, "EndPosition", End);
}

TokenPos CQ_Line::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current < end && Is(GetTokenType(*current), Words[0])) {
    ElementTriple v;
    TokenPos r = ReadVector(tokens, current, end, context, v);
    SetEndPosition(v);
    return r;
  }
  return CQ_Element::Extract(tokens, current, end, context);
}

CQ_NamedObject* CQ_Line::Assign(const CQ_NamedObject* source) {
  CQ_Element::Assign(source);
  if (auto* s = dynamic_cast<const CQ_Line*>(source)) End = s->End;
  return this;
}

BoundingBox CQ_Line::GetBounds() const {
  return {Position.X, Position.Y, Position.Z, End.X - Position.X, End.Y - Position.Y, End.Z - Position.Z};
}

void CQ_Line::MoveTo(const ElementTriple& p) {
  ElementTriple oldStart = Position, oldEnd = End;
  SetPosition(p);
  End = {p.X + (oldEnd.X - oldStart.X), p.Y + (oldEnd.Y - oldStart.Y), p.Z + (oldEnd.Z - oldStart.Z)};
}

void CQ_Line::MoveBy(const ElementTriple& d) {
  SetPosition({Position.X + d.X, Position.Y + d.Y, Position.Z + d.Z});
  End = {End.X + d.X, End.Y + d.Y, End.Z + d.Z};
}

// ---------------------------------------------------- CQ_AbstractRectangular

void CQ_AbstractRectangular::Reset() {
  Size = {20, 20, 0};
  CQ_Element::Reset();
}

void CQ_AbstractRectangular::GetClassToken() {
  RegisterClassKeywords(*this, ClassToken, AbstractRectangularKeywordSpecs(), Words);
}

void CQ_AbstractRectangular::WriteProperties(std::ostream& os, int depth) const {
  CQ_Element::WriteProperties(os, depth);
  WriteVector(os, depth, "Groesse", Size);
}

TokenPos CQ_AbstractRectangular::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end,
                                         IContext* context) {
  if (current < end && Is(GetTokenType(*current), Words[0])) {
    ElementTriple v;
    TokenPos r = ReadVector(tokens, current, end, context, v);
    SetSize(v);
    return r;
  }
  return CQ_Element::Extract(tokens, current, end, context);
}

CQ_NamedObject* CQ_AbstractRectangular::Assign(const CQ_NamedObject* source) {
  CQ_Element::Assign(source);
  if (auto* s = dynamic_cast<const CQ_AbstractRectangular*>(source)) Size = s->Size;
  return this;
}

BoundingBox CQ_AbstractRectangular::GetBounds() const {
  return {Position.X, Position.Y, Position.Z, Size.X, Size.Y, Size.Z};
}

// -------------------------------------------------------------------- CQ_Box

void CQ_Box::Reset() {
  Filled = true;
  CQ_AbstractRectangular::Reset();
}

void CQ_Box::GetClassToken() { RegisterClassKeywords(*this, ClassToken, BoxKeywordSpecs(), Words); }

void CQ_Box::WriteProperties(std::ostream& os, int depth) const {
  CQ_AbstractRectangular::WriteProperties(os, depth);
  if (Filled) WriteBool(os, depth, "Filled", Filled);
}

TokenPos CQ_Box::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current < end && Is(GetTokenType(*current), Words[0])) {
    bool b = false;
    TokenPos r = ReadBool(tokens, current, end, context, b);
    SetFilled(b);
    return r;
  }
  return CQ_AbstractRectangular::Extract(tokens, current, end, context);
}

CQ_NamedObject* CQ_Box::Assign(const CQ_NamedObject* source) {
  CQ_AbstractRectangular::Assign(source);
  if (auto* s = dynamic_cast<const CQ_Box*>(source)) Filled = s->Filled;
  return this;
}

// ----------------------------------------------------------------- CQ_Dialog

CQ_Dialog::CQ_Dialog() {
  Color = {0, 0, 0};
  Filled = true;
  Size = {640, 480, 0};
}

void CQ_Dialog::Reset() {
  Modal = false;
  Port = 0;
  UseFocus = false;
  FocusName.clear();
  FocusActive = false;
  CQ_Box::Reset();
}

void CQ_Dialog::GetClassToken() { RegisterClassKeywords(*this, ClassToken, DialogKeywordSpecs(), Words); }

void CQ_Dialog::WriteProperties(std::ostream& os, int depth) const {
  CQ_Box::WriteProperties(os, depth);
  if (Port != 0) WriteInt(os, depth, "Port", Port);
  if (UseFocus) WriteBool(os, depth, "UseFocus", UseFocus);
}

TokenPos CQ_Dialog::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  const std::uint16_t t = GetTokenType(*current);
  if (Is(t, Words[0])) return ReadInt(tokens, current, end, context, Port);
  if (Is(t, Words[1])) return ReadIdentifier(tokens, current, end, context, FocusName);
  if (Is(t, Words[2])) return ReadBool(tokens, current, end, context, UseFocus);
  if (Is(t, Words[3])) return ReadBool(tokens, current, end, context, FocusActive);
  if (Is(t, Words[4])) {
    bool b = false;
    TokenPos r = ReadBool(tokens, current, end, context, b);
    std::uint8_t flag = b ? 1 : 0;
    SetModal(flag);
    return r;
  }
  return CQ_Box::Extract(tokens, current, end, context);
}

CQ_NamedObject* CQ_Dialog::Assign(const CQ_NamedObject* source) {
  CQ_Box::Assign(source);
  if (auto* s = dynamic_cast<const CQ_Dialog*>(source)) {
    Modal = s->Modal;
    Port = s->Port;
    UseFocus = s->UseFocus;
    FocusName = s->FocusName;
    FocusActive = s->FocusActive;
  }
  return this;
}

// ------------------------------------------------------ CQ_AbstractBitmapped

void CQ_AbstractBitmapped::Reset() {
  CQ_AbstractRectangular::Reset();
  DataCell = CellAddress{};
}

void CQ_AbstractBitmapped::GetClassToken() {
  if (ClassToken == 0) ClassToken = ComputeClassToken(*this);
}

void CQ_AbstractBitmapped::WriteProperties(std::ostream& os, int depth) const {
  CQ_AbstractRectangular::WriteProperties(os, depth);
  if (CellAddressDiffers(DataCell, CellAddress{})) WriteObjectText(CQ_UID("UID", DataCell), os, depth + 1);
}

TokenPos CQ_AbstractBitmapped::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end,
                                       IContext* context) {
  if (current < end && Is(GetTokenType(*current), CQ_UID::ClassToken)) {
    return ReadUID(tokens, current, end, context, DataCell);
  }
  return CQ_AbstractRectangular::Extract(tokens, current, end, context);
}

CQ_NamedObject* CQ_AbstractBitmapped::Assign(const CQ_NamedObject* source) {
  CQ_AbstractRectangular::Assign(source);
  if (auto* s = dynamic_cast<const CQ_AbstractBitmapped*>(source)) DataCell = s->DataCell;
  return this;
}

// ------------------------------------------------------------------ CQ_Image

void CQ_Image::Reset() {
  BitmapName.clear();
  ScaleBitmap = true;
  CQ_AbstractBitmapped::Reset();
}

void CQ_Image::GetClassToken() { RegisterClassKeywords(*this, ClassToken, ImageKeywordSpecs(), Words); }

void CQ_Image::WriteProperties(std::ostream& os, int depth) const {
  CQ_AbstractBitmapped::WriteProperties(os, depth);
  if (!BitmapName.empty()) WriteObjectText(CQ_Identifier("Bitmap", BitmapName), os, depth + 1);
  if (!ScaleBitmap) WriteBool(os, depth, "BitmapSkalieren", ScaleBitmap);
}

TokenPos CQ_Image::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  const std::uint16_t t = GetTokenType(*current);
  if (Is(t, CQ_Bitmap::ClassToken)) return ReadIdentifier(tokens, current, end, context, BitmapName);
  if (Is(t, Words[0])) return ReadBool(tokens, current, end, context, ScaleBitmap);
  if (Is(t, Words[1])) return SkipStatement(current, end);  // the car view comes with the viewers
  return CQ_AbstractBitmapped::Extract(tokens, current, end, context);
}

bool CQ_Image::ReplaceRef(const std::string& oldName, const std::string& newName) {
  bool changed = false;
  if (BitmapName == oldName && oldName != newName) {
    BitmapName = newName;
    changed = true;
  }
  return CQ_AbstractBitmapped::ReplaceRef(oldName, newName) || changed;
}

// --------------------------------------------------------------- CQ_VideoBox

void CQ_VideoBox::Reset() {
  VideoName.clear();
  ScaleVideo = true;
  CQ_AbstractBitmapped::Reset();
}

void CQ_VideoBox::GetClassToken() { RegisterClassKeywords(*this, ClassToken, VideoBoxKeywordSpecs(), Words); }

void CQ_VideoBox::WriteProperties(std::ostream& os, int depth) const {
  CQ_AbstractBitmapped::WriteProperties(os, depth);
  if (!VideoName.empty()) WriteObjectText(CQ_Identifier("Video", VideoName), os, depth + 1);
  if (!ScaleVideo) WriteBool(os, depth, "VideoSkalieren", ScaleVideo);
}

TokenPos CQ_VideoBox::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  const std::uint16_t t = GetTokenType(*current);
  if (Is(t, CQ_Video::ClassToken)) return ReadIdentifier(tokens, current, end, context, VideoName);
  if (Is(t, Words[0])) return ReadBool(tokens, current, end, context, ScaleVideo);
  for (int i = 1; i < 11; ++i) {
    // Playback commands act on the video texture, which the presentation
    // layer owns; here they are read and stepped over.
    if (Is(t, Words[i])) return SkipStatement(current, end);
  }
  return CQ_AbstractBitmapped::Extract(tokens, current, end, context);
}

bool CQ_VideoBox::ReplaceRef(const std::string& oldName, const std::string& newName) {
  bool changed = false;
  if (VideoName == oldName && oldName != newName) {
    VideoName = newName;
    changed = true;
  }
  return CQ_AbstractBitmapped::ReplaceRef(oldName, newName) || changed;
}

// ------------------------------------------------------------------- CQ_Text

void CQ_Text::Reset() {
  Text.clear();
  FontName.clear();
  HAlign = VAlign = 0;
  WordWrap = false;
  Scale = true;
  LetterScaling = SpacingScaling = {100, 100, 100};
  CQ_AbstractBitmapped::Reset();
}

void CQ_Text::GetClassToken() { RegisterClassKeywords(*this, ClassToken, TextKeywordSpecs(), Words); }

void CQ_Text::WriteProperties(std::ostream& os, int depth) const {
  CQ_AbstractBitmapped::WriteProperties(os, depth);
  if (!Text.empty()) WriteObjectText(CQ_String("String", Text), os, depth + 1);
  if (!FontName.empty()) WriteObjectText(CQ_Identifier("Font", FontName), os, depth + 1);
  if (HAlign != 0) WriteInt(os, depth, "HAlign", HAlign);
  if (VAlign != 0) WriteInt(os, depth, "VAlign", VAlign);
  if (WordWrap) WriteBool(os, depth, "WordWrap", WordWrap);
  if (!Scale) WriteBool(os, depth, "Skalieren", Scale);
  if (!(LetterScaling == ElementTriple{100, 100, 100})) WriteVector(os, depth, "BuchstabenSkalierung", LetterScaling);
  if (!(SpacingScaling == ElementTriple{100, 100, 100})) WriteVector(os, depth, "DistanzSkalierung", SpacingScaling);
}

TokenPos CQ_Text::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  const std::uint16_t t = GetTokenType(*current);
  if (Is(t, CQ_Font::ClassToken)) return ReadIdentifier(tokens, current, end, context, FontName);
  if (Is(t, Words[0])) return ReadString(tokens, current, end, context, Text);
  if (Is(t, Words[1])) return ReadInt(tokens, current, end, context, HAlign);
  if (Is(t, Words[2])) return ReadInt(tokens, current, end, context, VAlign);
  if (Is(t, Words[3])) return ReadBool(tokens, current, end, context, WordWrap);
  if (Is(t, Words[4])) return ReadVector(tokens, current, end, context, SpacingScaling);
  if (Is(t, Words[5])) return ReadBool(tokens, current, end, context, Scale);
  if (Is(t, CQ_Font::LetterScalingToken)) return ReadVector(tokens, current, end, context, LetterScaling);
  return CQ_AbstractBitmapped::Extract(tokens, current, end, context);
}

bool CQ_Text::ReplaceRef(const std::string& oldName, const std::string& newName) {
  bool changed = false;
  if (FontName == oldName && oldName != newName) {
    FontName = newName;
    changed = true;
  }
  return CQ_AbstractBitmapped::ReplaceRef(oldName, newName) || changed;
}

// ----------------------------------------------------------------- CQ_Slider

void CQ_Slider::Reset() {
  ValueCell = MinCell = MaxCell = CellAddress{};
  MinValue = 1;
  MaxValue = 100;
  StepValue = 10;
  ButtonName.clear();
  MinArrowName.clear();
  MaxArrowName.clear();
  Vertical = Bar = false;
  Active = true;
  CQ_Box::Reset();
}

void CQ_Slider::GetClassToken() { RegisterClassKeywords(*this, ClassToken, SliderKeywordSpecs(), Words); }

void CQ_Slider::WriteProperties(std::ostream& os, int depth) const {
  CQ_Box::WriteProperties(os, depth);
  if (CellAddressDiffers(ValueCell, CellAddress{})) WriteObjectText(CQ_UID("UID", ValueCell), os, depth + 1);
  if (CellAddressDiffers(MinCell, CellAddress{})) WriteObjectText(CQ_UID("UIDMin", MinCell), os, depth + 1);
  if (CellAddressDiffers(MaxCell, CellAddress{})) WriteObjectText(CQ_UID("UIDMax", MaxCell), os, depth + 1);
  if (MinValue != 1) WriteInt(os, depth, "MinValue", MinValue);
  if (MaxValue != 100) WriteInt(os, depth, "MaxValue", MaxValue);
  if (StepValue != 10) WriteInt(os, depth, "StepValue", StepValue);
  if (!ButtonName.empty()) WriteObjectText(CQ_Identifier("ButtonID", ButtonName), os, depth + 1);
  if (!MinArrowName.empty()) WriteObjectText(CQ_Identifier("MinArrowID", MinArrowName), os, depth + 1);
  if (!MaxArrowName.empty()) WriteObjectText(CQ_Identifier("MaxArrowID", MaxArrowName), os, depth + 1);
  if (Vertical) WriteBool(os, depth, "Vertical", Vertical);
  if (Bar) WriteBool(os, depth, "Balken", Bar);
  if (!Active) WriteBool(os, depth, "SliderActive", Active);
}

TokenPos CQ_Slider::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  const std::uint16_t t = GetTokenType(*current);
  if (Is(t, CQ_UID::ClassToken)) return ReadUID(tokens, current, end, context, ValueCell);
  if (Is(t, Words[0])) return ReadInt(tokens, current, end, context, MinValue);
  if (Is(t, Words[1])) return ReadInt(tokens, current, end, context, MaxValue);
  if (Is(t, Words[2])) return ReadInt(tokens, current, end, context, StepValue);
  if (Is(t, Words[3])) return ReadIdentifier(tokens, current, end, context, ButtonName);
  if (Is(t, Words[4])) return ReadIdentifier(tokens, current, end, context, MinArrowName);
  if (Is(t, Words[5])) return ReadIdentifier(tokens, current, end, context, MaxArrowName);
  if (Is(t, Words[6])) return ReadBool(tokens, current, end, context, Vertical);
  if (Is(t, Words[7])) return ReadUID(tokens, current, end, context, MinCell);
  if (Is(t, Words[8])) return ReadUID(tokens, current, end, context, MaxCell);
  if (Is(t, Words[9])) return ReadBool(tokens, current, end, context, Bar);
  if (Is(t, Words[10])) return ReadBool(tokens, current, end, context, Active);
  return CQ_Box::Extract(tokens, current, end, context);
}

bool CQ_Slider::ReplaceRef(const std::string& oldName, const std::string& newName) {
  bool changed = false;
  for (std::string* s : {&ButtonName, &MinArrowName, &MaxArrowName}) {
    if (*s == oldName && oldName != newName) {
      *s = newName;
      changed = true;
    }
  }
  return CQ_Box::ReplaceRef(oldName, newName) || changed;
}

CQ_NamedObject* CQ_Slider::Assign(const CQ_NamedObject* source) {
  CQ_Box::Assign(source);
  if (auto* s = dynamic_cast<const CQ_Slider*>(source)) {
    ValueCell = s->ValueCell;
    MinCell = s->MinCell;
    MaxCell = s->MaxCell;
    MinValue = s->MinValue;
    MaxValue = s->MaxValue;
    StepValue = s->StepValue;
    ButtonName = s->ButtonName;
    MinArrowName = s->MinArrowName;
    MaxArrowName = s->MaxArrowName;
    Vertical = s->Vertical;
    Bar = s->Bar;
    Active = s->Active;
  }
  return this;
}

void CQ_Slider::LogSlider(int line, const char* text) const {
  LogStyled(kStyleLogStream, Describe() + "Sourcen\\MOSKCommon\\Vgk\\VGK_Slider, " + FormatInt(line) + ": " + text + "\n");
}

CNDVariant& CQ_Slider::BoundCell(CQ_Project& project) const {
  return GetCell(project.GetDataSet(), ValueCell.Table, ValueCell.Row, ValueCell.Column);
}

void CQ_Slider::StepDown() {
  CQ_Project* project = OwningProject();
  if (!project) {
    LogSlider(321, "Habe kein Project!");
    return;
  }
  CNDVariant& cell = BoundCell(*project);
  const int dir = Direction();
  int v = VariantToInt(cell) - dir * StepValue;
  if (dir * v < dir * MinValue) v = MinValue;
  if (!IsEmptyVariant(&cell)) SetVariantInt(cell, v);
}

void CQ_Slider::StepUp() {
  CQ_Project* project = OwningProject();
  if (!project) {
    LogSlider(340, "Habe kein Project!");
    return;
  }
  CNDVariant& cell = BoundCell(*project);
  const int dir = Direction();
  int v = VariantToInt(cell) + dir * StepValue;
  if (dir * MaxValue < dir * v) v = MaxValue;
  if (!IsEmptyVariant(&cell)) SetVariantInt(cell, v);
}

void CQ_Slider::SetValueFromPosition(const ElementTriple& p) {
  CQ_Project* project = OwningProject();
  if (!project || ButtonName.empty()) return;
  auto* knob = dynamic_cast<CQ_Element*>(project->FindObject(ButtonName));
  if (!knob) {
    LogSlider(373, "Habe button nicht gefunden!");
    return;
  }
  const BoundingBox k = knob->GetBounds();
  double t = 0;
  if (Vertical) {
    if (Size.Y == 0 || Size.Y == k.Height) return;
    t = (p.Y - Position.Y - k.Height * 0.5) * (MaxValue - MinValue) / (Size.Y - k.Height);
  } else {
    if (Size.X == 0 || Size.X == k.Width) return;
    t = (p.X - Position.X - k.Width * 0.5) * (MaxValue - MinValue) / (Size.X - k.Width);
  }
  if (!std::isfinite(t)) return;
  if (t > 2e9) t = 2e9;
  if (t < -2e9) t = -2e9;
  const int dir = Direction();
  long long v = static_cast<long long>(MinValue) + static_cast<long long>(t);
  if (dir * v > dir * static_cast<long long>(MaxValue)) v = MaxValue;
  if (dir * v < dir * static_cast<long long>(MinValue)) v = MinValue;
  CNDVariant& cell = BoundCell(*project);
  if (!IsEmptyVariant(&cell)) SetVariantInt(cell, static_cast<int>(v));
}

void CQ_Slider::UpdateKnob(int writeBack) {
  if (!Active) return;
  CQ_Project* project = OwningProject();
  if (!project) {
    LogSlider(444, "Habe kein Project!");
    return;
  }
  if (ButtonName.empty()) return;
  auto* knob = dynamic_cast<CQ_Element*>(project->FindObject(ButtonName));
  if (!knob) {
    LogSlider(452, "Habe button nicht gefunden!");
    return;
  }
  if (Size.Y == 0) return;
  CQ_NDDataSet& data = project->GetDataSet();
  if (CellAddressDiffers(MinCell, CellAddress{})) MinValue = VariantToInt(GetCellByAddress(data, MinCell));
  if (CellAddressDiffers(MaxCell, CellAddress{})) MaxValue = VariantToInt(GetCellByAddress(data, MaxCell));
  if (MinValue == MaxValue) return;
  const int dir = Direction();
  CNDVariant& cell = BoundCell(*project);
  int v = VariantToInt(cell);
  if (dir * v > dir * MaxValue) v = MaxValue;
  if (dir * v < dir * MinValue) v = MinValue;
  if (writeBack == 1 && !IsEmptyVariant(&cell)) SetVariantInt(cell, v);
  const double f = static_cast<double>(dir) * (static_cast<double>(v) - MinValue) /
                   (static_cast<double>(dir) * (static_cast<double>(MaxValue) - MinValue));
  const BoundingBox k = knob->GetBounds();
  if (Bar) {
    if (auto* r = dynamic_cast<CQ_AbstractRectangular*>(knob)) {
      if (Vertical) {
        r->SetSize({k.Width, static_cast<float>(f * Size.Y), 0});
      } else {
        r->SetSize({static_cast<float>(f * Size.X), k.Height, 0});
      }
    }
    return;
  }
  if (Vertical) {
    knob->SetPosition({k.X, static_cast<float>(Position.Y + (Size.Y - k.Height) * f), 0});
  } else {
    knob->SetPosition({static_cast<float>(Position.X + (Size.X - k.Width) * f), k.Y, 0});
  }
}

}  // namespace VGK
