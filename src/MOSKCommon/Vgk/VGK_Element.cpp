/*
 * Implements the screen elements that a script describes and drives: lines, boxes, dialogs,
 * images, videos, texts and sliders. A script statement arrives as tokens at Extract, which
 * matches the first token against the keywords of the element's class and passes an unknown one up
 * to the base class, so a keyword is handled at the level that owns it. Elements refer to one
 * another by name and look the object up in the project when they need it. The parent chain gives
 * access to that project and to its processor, and moving or animating an element needs both to
 * reach its hierarchy children and run animators. Animators write straight into element fields, so
 * an element has to withdraw them before it dies. Sliders, images, videos and texts also bind to
 * data-set cells, which are addressed by table, row and column and fetched again at each use.
 */
#include "MOSKCommon/Vgk/VGK_Element.h"
#include "player/CarViewer.h"

#include "MOSKCommon/Vgk/VGK_ElementIO.h"
#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_Ressource.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "graphics/video/VideoTexture.h"
#include "platform/Time.h"
#include "system/Log.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace VGK {

// ClassToken and Words are shared by the objects of a class and filled by its GetClassToken. The
// position of a keyword in the class's spec list is its index in Words, and the readers below use
// those indices as literals or enums, so spec list, array size and readers have to change
// together.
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
// This class has no Words array because the one property it reads is recognised by the token of
// CQ_UID.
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

// Turns a negative extent into a positive one that covers the same space: X 10 with Width -4
// becomes X 6 with Width 4. Each axis is handled on its own.
void NormalizeBoundingBoxInPlace(BoundingBox& b) {
  if (b.Width < 0) { b.X += b.Width; b.Width = -b.Width; }
  if (b.Height < 0) { b.Y += b.Height; b.Height = -b.Height; }
  if (b.Depth < 0) { b.Z += b.Depth; b.Depth = -b.Depth; }
}

// The edges count as inside. The extents must not be negative, since a box with Width -4 would
// contain no point; normalize it first. With Depth 0 the point's Z has to equal the box's Z
// exactly.
bool BoxContainsPoint(const BoundingBox& b, const ElementTriple& p) {
  return b.X <= p.X && p.X <= b.X + b.Width && b.Y <= p.Y && p.Y <= b.Y + b.Height && b.Z <= p.Z &&
         p.Z <= b.Z + b.Depth;
}

// ---------------------------------------------------------------- CQ_Element

void CQ_Element::Reset() {
  // The fields are set directly and not through SetPosition, so resetting an element leaves its
  // hierarchy children where they are.
  Position = {};
  Color = {255, 255, 255};
  Alpha = 255;
  Visible = true;
  Gradient = false;
  TabStop = false;
  // Takes the white set above. WriteProperties leaves out a second colour of 255, 255, 255, so the
  // two have to agree.
  SecondColor = Color;
  GradientDirection = 270;
  Shadow = false;
  ShadowOffset = {5, 5, 0};
  ShadowAlpha = 128;
  ShadowColor = {};
  CQ_ScriptOwner::Reset();
}

void CQ_Element::GetClassToken() { RegisterClassKeywords(*this, ClassToken, ElementKeywordSpecs(), Words); }

// Apart from the colour, a property is written only when it differs from the value Reset gives it.
// The literals here repeat those defaults: if one is changed in Reset alone, a saved element that
// relied on it reads back differently. The colour is written in any case, as the default differs
// between classes (a dialog starts black).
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

// Handles one statement whose keyword stands at current and returns the position to go on from.
// Plain properties are read and applied at once, while the two animation keywords build an
// animator and hand it to the processor.
TokenPos CQ_Element::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  const std::uint16_t t = GetTokenType(*current);
  // Indices into ElementKeywordSpecs().
  enum { kPosition, kPositionX, kPositionY, kMoveDeltaX, kMoveDeltaY, kFarbe, kAlpha, kSichtbar, kVerlauf,
         // The order is also that of the Words array, so a new keyword has to go into the enum,
         // the spec list, the array size and the loop bound below.
         kRichtung, kZweiteFarbe, kSchatten, kSchattenOffset, kSchattenAlpha, kSchattenFarbe, kTabstop,
         kMoveDelta, kAnimiere, kAnimiereDelta };
  int word = -1;
  for (int i = 0; i < 19; ++i) {
    if (Is(t, Words[i])) { word = i; break; }
  }
  // Not a keyword of this class, so the base class gets the same, unmoved position.
  if (word < 0) return CQ_ScriptOwner::Extract(tokens, current, end, context);

  ElementTriple v;
  int n = 0;
  bool b = false;
  TokenPos r = end;
  switch (word) {
    case kPosition: r = ReadVector(tokens, current, end, context, v); SetPosition(v); break;
    // Setting one coordinate is turned into a shift, so the other stays as it is: going from X 30
    // to X 50 becomes a move by 20, 0, 0.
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
    // The logged text has no line break. SetTabStop logs the rest of the line, so the log shows
    // that this change came from a script.
    case kTabstop:
      r = ReadBool(tokens, current, end, context, b);
      LogStyled(kStyleGeneral, "tabstop durch scriptaufruf - ");
      SetTabStop(b);
      break;
    // Both animation keywords land here, in the form keyword ( duration , property , value ) ;
    // where the delta form treats the value as an offset. The parsing runs on the copy p, so
    // current itself stays at the keyword.
    default: {
      const bool relative = word == kAnimiereDelta;
      TokenPos p = current;
      if (!AdvanceOverToken(*this, kTokLParen, "(", tokens, p, end)) return end;
      CQ_float duration;
      duration.ExtractValue(tokens, p, end, context);
      if (p >= end || GetTokenType(*p) != kTokComma) return ReportError(",", tokens, p, end, "<unbekannt>");
      ++p;
      // Without a project and its processor there is nothing to run an animator, so this is
      // checked before one is created.
      CQ_Project* project = OwningProject();
      if (!project) {
        LogObjects(Describe() + ": Extraktion Animation: Habe kein Projekt!\n");
        return end;
      }
      CQ_Processor* processor = OwningProcessor();
      if (!processor) {
        LogObjects(Describe() + ": Extraktion Animation: Habe keinen Prozessor!\n");
        return end;
      }
      // A negative duration is treated as zero.
      const float seconds = duration.Value < 0.0f ? 0.0f : duration.Value;
      IAnimator* animator = nullptr;
      // Reads the property and its value but not the closing bracket. A class that adds animatable
      // properties overrides ExtractAnimProps and need not repeat the statement syntax. A null
      // animator afterwards means failure, whatever position came back.
      TokenPos q = ExtractAnimProps(tokens, p, end, seconds, relative, context, animator);
      if (!animator) {
        if (q >= end) {
          LogObjects(Describe() + ": ParserError:  Animationsfehler. Ung\xfcltiges Keyword?\n");
        } else {
          LogObjects(Describe() + ": ParserError:  Keine Animation m\xf6glich mit" + GetTokenText(*q) + ", type " +
                     FormatInt(Words[word]) + "\n");
        }
        return end;
      }
      if (!animator->Owner) animator->Owner = this;
      if (q >= end || GetTokenType(*q) != kTokRParen) {
        // Until EnterAnimator is called the animator belongs to this method, so each early return
        // from here on has to delete it.
        delete animator;
        return ReportError(")", tokens, q, end, "CQ_Element::Extract/ t == tk_animate || t == tk_animatedelta");
      }
      ++q;
      // The statement may be the last of its block: only the ";" itself is required.
      if (!StepOverToken(kTokSemicolon, ";", tokens, q, end, *this)) {
        delete animator;
        return end;
      }
      // The animator is handed over only after the whole statement has been read. From here on it
      // is neither used nor deleted by this method.
      EnterAnimator(*processor, animator);
      r = q;
      break;
    }
  }
  return r;
}

// Copies the element's own fields and returns this. A null source, one that is no element, or the
// object itself changes nothing. The position is copied as a plain field, so hierarchy children do
// not follow.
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

CQ_Element::~CQ_Element() {
  // Running animators hold pointers to fields of this object, such as Position or Alpha, and would
  // write into freed memory. The live processors are asked directly and not through the parent
  // chain, so this also works for an element that has no project.
  for (CQ_Processor* processor : CQ_Processor::LiveProcessors()) processor->RemoveAnimatorsOf(this);
}

// The parent of an element is its project, and the parent of the project is the processor. Either
// lookup gives null when the parent is absent or of another kind, so callers have to test the
// result.
CQ_Project* CQ_Element::OwningProject() const { return dynamic_cast<CQ_Project*>(GetParent()); }

CQ_Processor* CQ_Element::OwningProcessor() const {
  CQ_Project* project = OwningProject();
  return project ? dynamic_cast<CQ_Processor*>(project->GetParent()) : nullptr;
}

// Starts a move with an empty list of moved elements. The methods ending in Within pass that one
// list on, so it covers the whole hierarchy for this move.
void CQ_Element::SetPosition(const ElementTriple& p) {
  MovedElements moved;
  SetPositionWithin(p, moved);
}

// Sets X and Y, forces Z to 0 and shifts the hierarchy children by the same distance. Moving from
// 10, 10 to 30, 10 gives a shift of 20, 0, so a child at 50, 50 goes to 70, 50, and its own
// children follow through MoveByWithin.
void CQ_Element::SetPositionWithin(const ElementTriple& p, MovedElements& moved) {
  // The Z part is the way back to 0 and not to p.Z, because the new Z is 0 whatever the caller
  // passes.
  ElementTriple d{p.X - Position.X, p.Y - Position.Y, -Position.Z};
  if (d == ElementTriple{}) return;
  Position = {p.X, p.Y, 0};
  CQ_Project* project = OwningProject();
  if (!project) return;
  // The element is entered before its children are visited. If the hierarchy leads back to it, or
  // reaches a child by two paths, the search below finds the entry and the element is not moved a
  // second time.
  moved.push_back(this);
  for (const std::string& child : project->GetHierarchyChildren(NameRef())) {
    auto* e = dynamic_cast<CQ_Element*>(project->FindObject(child));
    // A child name that finds no object, or one that is not an element, is skipped.
    if (!e || std::find(moved.begin(), moved.end(), e) != moved.end()) continue;
    e->MoveByWithin(d, moved);
  }
}

void CQ_Element::MoveBy(const ElementTriple& d) {
  MovedElements moved;
  MoveByWithin(d, moved);
}

// Turns the shift into an absolute target. The Z passed on has no effect, as SetPositionWithin
// sets it to 0.
void CQ_Element::MoveByWithin(const ElementTriple& d, MovedElements& moved) {
  SetPositionWithin({Position.X + d.X, Position.Y + d.Y, Position.Z + d.Z}, moved);
}

void CQ_Element::SetTabStop(bool tabStop) {
  TabStop = tabStop;
  // The escape \xfc is the one-byte code of the German u umlaut in Windows-1252. A hex escape runs
  // on over following hex digits, so a letter from a to f straight after it would change the
  // character.
  LogStyled(kStyleGeneral, "tabstop gesetzt f\xfcr " + NameRef() + " auf " + (tabStop ? "1" : "0") + "\n");
}

// A plain element is a point without extent, so ContainsPoint is true just for its exact position.
// Classes with a size or an end point supply their own bounds.
BoundingBox CQ_Element::GetBounds() const { return {Position.X, Position.Y, Position.Z, 0, 0, 0}; }

bool CQ_Element::ContainsPoint(const ElementTriple& p) const {
  // The bounds can have negative extents, for example for a line that runs to the left, and
  // BoxContainsPoint would then never match.
  BoundingBox b = GetBounds();
  NormalizeBoundingBoxInPlace(b);
  return BoxContainsPoint(b, p);
}

// True when two opposite corners of the element's bounds lie in the box, edges included. Only the
// element's bounds are normalized: the caller has to pass a box without negative extents.
bool CQ_Element::IsInsideBox(const BoundingBox& box) const {
  BoundingBox b = GetBounds();
  NormalizeBoundingBoxInPlace(b);
  return BoxContainsPoint(box, {b.X, b.Y, b.Z}) && BoxContainsPoint(box, {b.X + b.Width, b.Y + b.Height, b.Z + b.Depth});
}

// Passes itself as the root so that it stays out of the result even if the hierarchy leads back to
// it. The list is not cleared first, and elements already in it count as visited.
void CQ_Element::CollectDescendants(std::vector<CQ_Element*>& out) const { CollectDescendantsOf(this, out); }

void CQ_Element::CollectDescendantsOf(const CQ_Element* root, std::vector<CQ_Element*>& out) const {
  CQ_Project* project = OwningProject();
  if (!project) return;
  for (const std::string& child : project->GetHierarchyChildren(NameRef())) {
    auto* e = dynamic_cast<CQ_Element*>(project->FindObject(child));
    if (!e || e == root) continue;
    // A hierarchy that names an element twice must not make the walk endless.
    if (std::find(out.begin(), out.end(), e) != out.end()) continue;
    // Each element is entered before its own children, so the list runs depth first with parents
    // ahead of their descendants. The entry also has to come before the recursion, since it is
    // what stops a loop.
    out.push_back(e);
    e->CollectDescendantsOf(root, out);
  }
}

// ----------------------------------------------------------------- animation

void CQ_Element::EnterAnimator(CQ_Processor& processor, IAnimator* animator) {
  if (!animator) return;
  // The key is the address the animator writes to, taken as a number. Animators for the same field
  // therefore share a key, while those for other fields of the same element do not.
  processor.EnterAnimator(reinterpret_cast<std::uintptr_t>(animator->GetTarget()), animator);
}

// Gives each descendant an animator of its own that covers the same distance in the same time.
// This is needed because an animator writes Position directly and does not pass through
// SetPosition, which would take the children along. It returns false when no project or processor
// can be reached, and then nothing has been entered.
bool CQ_Element::AnimateDescendants(const ElementTriple& end, float duration) {
  if (!OwningProject()) {
    LogObjects(Describe() + ": ExtractAnimProps: Habe kein Projekt!\n");
    return false;
  }
  CQ_Processor* processor = OwningProcessor();
  if (!processor) {
    LogObjects(Describe() + ": ExtractAnimProps: Habe keinen Prozessor!\n");
    return false;
  }
  // The distance is measured from the present position: if the parent goes from X 10 to X 60, a
  // child at X 25 gets the target 75. The targets are absolute, hence the false for relative
  // below.
  const float dx = end.X - Position.X, dy = end.Y - Position.Y;
  std::vector<CQ_Element*> descendants;
  CollectDescendants(descendants);
  for (CQ_Element* e : descendants) {
    const ElementTriple to{e->Position.X + dx, e->Position.Y + dy, e->Position.Z};
    auto* a = new (std::nothrow) anim::exclusive_linear_animator<ElementTriple>(&e->Position, to, duration, false);
    // The non-throwing new returns null when memory runs out. That descendant then stays put while
    // the others still move.
    if (!a) continue;
    // The owner is the descendant and not this element, because the animator points into the
    // descendant's Position.
    a->Owner = e;
    EnterAnimator(*processor, a);
  }
  return true;
}

namespace {

// The value after "keyword ," read by a property class's value reader.
template <typename Prop>
bool ReadAnimValue(CQ_ParsableObject& owner, Prop& prop, const TokenVector& tokens, TokenPos& current, TokenPos end,
                   IContext* context) {
  // Only a missing comma makes the result false. The value reader's own outcome is not passed on.
  if (!AdvanceOverToken(owner, kTokComma, ",", tokens, current, end)) return false;
  prop.ExtractValue(tokens, current, end, context);
  return true;
}

// This helper and the next return null when memory runs out and leave Owner to the caller. The
// field has to outlive the animator.
IAnimator* NewVectorAnimator(ElementTriple* field, const ElementTriple& v, float duration, bool relative) {
  return new (std::nothrow) anim::exclusive_linear_animator<ElementTriple>(field, v, duration, relative);
}

IAnimator* NewIntAnimator(int* field, int v, float duration, bool relative) {
  return new (std::nothrow) anim::exclusive_linear_animator<int>(field, v, duration, relative);
}

}  // namespace

// Reads "property , value" and returns a new animator through the reference. The caller owns it
// and still has to enter it with the processor. Reading moves the caller's current forward, and
// the returned position is the one after the value. For a position, the animators of the
// descendants are entered here already.
TokenPos CQ_Element::ExtractAnimProps(const TokenVector& tokens, TokenPos& current, TokenPos end, float duration,
                                      bool relative, IContext* context, IAnimator*& animator) {
  animator = nullptr;
  if (current >= end) return end;
  // Indexes the same Words as the enum in Extract, so the two have to keep the same order up to
  // this point.
  enum { kPosition, kPositionX, kPositionY, kMoveDeltaX, kMoveDeltaY, kFarbe, kAlpha, kSichtbar, kVerlauf,
         kRichtung, kZweiteFarbe, kSchatten, kSchattenOffset, kSchattenAlpha, kSchattenFarbe };
  const std::uint16_t t = GetTokenType(*current);
  int word = -1;
  // Only number and vector properties are listed. The on/off properties and the move keywords have
  // no animation and end in the error below.
  for (int i : {kPosition, kPositionX, kPositionY, kFarbe, kAlpha, kRichtung, kZweiteFarbe, kSchattenOffset,
                kSchattenAlpha, kSchattenFarbe}) {
    if (Is(t, Words[i])) {
      word = i;
      break;
    }
  }
  if (word < 0) return ReportError("Animierbare Eigenschaft", tokens, current, end, "<unbekannt>");
  // These three fields are int and need the int reader and animator; the others are vectors. A new
  // int property has to be named here as well as in the switch.
  const bool isInt = word == kAlpha || word == kRichtung || word == kSchattenAlpha;
  CQ_Vector vector;
  CQ_Int integer;
  const bool read = isInt ? ReadAnimValue(*this, integer, tokens, current, end, context)
                          : ReadAnimValue(*this, vector, tokens, current, end, context);
  if (!read) return end;
  ElementTriple v{vector.X, vector.Y, vector.Z};
  switch (word) {
    case kPosition:
    case kPositionX:
    case kPositionY: {
      // The coordinate that was not named must not move. For an element at 10, 20 and PositionX
      // 50, the absolute target is 50, 20, while the relative form gives the offset 50, 0.
      if (word == kPositionX) v.Y = relative ? 0.0f : Position.Y;
      if (word == kPositionY) v.X = relative ? 0.0f : Position.X;
      v.Z = 0.0f;
      auto* a = new (std::nothrow) anim::exclusive_linear_animator<ElementTriple>(&Position, v, duration, relative);
      if (!a) return current;
      a->Owner = this;
      // The end point comes from the animator and not from v, because v is just an offset in the
      // relative case, while AnimateDescendants needs a target it can subtract Position from.
      if (!AnimateDescendants(a->GetEnd(), duration)) {
        // The reference is still null at this point, so the caller sees the failure and there is
        // nothing left for it to delete.
        delete a;
        return end;
      }
      animator = a;
      break;
    }
    case kRichtung: animator = NewIntAnimator(&GradientDirection, integer.Value, duration, relative); break;
    case kZweiteFarbe: animator = NewVectorAnimator(&SecondColor, v, duration, relative); break;
    case kFarbe: animator = NewVectorAnimator(&Color, v, duration, relative); break;
    case kAlpha: animator = NewIntAnimator(&Alpha, integer.Value, duration, relative); break;
    case kSchattenOffset:
      v.Z = 0.0f;
      animator = NewVectorAnimator(&ShadowOffset, v, duration, relative);
      break;
    case kSchattenAlpha: animator = NewIntAnimator(&ShadowAlpha, integer.Value, duration, relative); break;
    case kSchattenFarbe: animator = NewVectorAnimator(&ShadowColor, v, duration, relative); break;
    default: break;
  }
  if (animator) animator->Owner = this;
  return current;
}

// ------------------------------------------------------------------- CQ_Line

void CQ_Line::Reset() {
  // The base has to be reset first, as End is derived from Position. From 0, 0 the default line
  // runs to 20, 20.
  CQ_Element::Reset();
  End = {Position.X + 20, Position.Y + 20, Position.Z};
}

void CQ_Line::GetClassToken() { RegisterClassKeywords(*this, ClassToken, LineKeywordSpecs(), Words); }

void CQ_Line::WriteProperties(std::ostream& os, int depth) const {
  CQ_Element::WriteProperties(os, depth);
  WriteVector(os, depth, "EndPosition", End);
}

// The end position is an absolute point. Setting it leaves the start where it is.
TokenPos CQ_Line::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current < end && Is(GetTokenType(*current), Words[0])) {
    ElementTriple v;
    TokenPos r = ReadVector(tokens, current, end, context, v);
    SetEndPosition(v);
    return r;
  }
  return CQ_Element::Extract(tokens, current, end, context);
}

// The source can be any element: its common properties are taken over, and End changes only if it
// is a line too.
CQ_NamedObject* CQ_Line::Assign(const CQ_NamedObject* source) {
  CQ_Element::Assign(source);
  if (auto* s = dynamic_cast<const CQ_Line*>(source)) End = s->End;
  return this;
}

// Animates the end point alone, in X and Y with Z at 0. Other keywords go to the base class, which
// resets animator again.
TokenPos CQ_Line::ExtractAnimProps(const TokenVector& tokens, TokenPos& current, TokenPos end, float duration,
                                   bool relative, IContext* context, IAnimator*& animator) {
  animator = nullptr;
  if (current < end && Is(GetTokenType(*current), Words[0])) {
    CQ_Vector v;
    if (!ReadAnimValue(*this, v, tokens, current, end, context)) return end;
    animator = NewVectorAnimator(&End, {v.X, v.Y, 0.0f}, duration, relative);
    if (animator) animator->Owner = this;
    return current;
  }
  return CQ_Element::ExtractAnimProps(tokens, current, end, duration, relative, context, animator);
}

// The extents are signed. A line from 50, 10 to 20, 40 gives Width -30 and Height 30, which
// ContainsPoint normalizes. The hit test therefore covers the whole rectangle around the line and
// not just its stroke.
BoundingBox CQ_Line::GetBounds() const {
  return {Position.X, Position.Y, Position.Z, End.X - Position.X, End.Y - Position.Y, End.Z - Position.Z};
}

// Moves the line and keeps its length and direction: 10, 10 to 30, 20 moved to 100, 100 ends at
// 120, 110. The old start has to be saved first, because SetPosition changes Position but not End.
void CQ_Line::MoveTo(const ElementTriple& p) {
  ElementTriple oldStart = Position, oldEnd = End;
  SetPosition(p);
  End = {p.X + (oldEnd.X - oldStart.X), p.Y + (oldEnd.Y - oldStart.Y), p.Z + (oldEnd.Z - oldStart.Z)};
}

// This is the way a line is moved by a shift or along with its hierarchy parent. End gets the same
// shift, otherwise the line would be stretched.
void CQ_Line::MoveByWithin(const ElementTriple& d, MovedElements& moved) {
  SetPositionWithin({Position.X + d.X, Position.Y + d.Y, Position.Z + d.Z}, moved);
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
  // The size is written in any case, since its default depends on the class: 20 by 20 here, 640 by
  // 480 for a dialog.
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

TokenPos CQ_AbstractRectangular::ExtractAnimProps(const TokenVector& tokens, TokenPos& current, TokenPos end,
                                                  float duration, bool relative, IContext* context,
                                                  IAnimator*& animator) {
  animator = nullptr;
  if (current < end && Is(GetTokenType(*current), Words[0])) {
    CQ_Vector v;
    if (!ReadAnimValue(*this, v, tokens, current, end, context)) return end;
    // Only width and height can be animated; the depth of the target or offset is 0.
    animator = NewVectorAnimator(&Size, {v.X, v.Y, 0.0f}, duration, relative);
    if (animator) animator->Owner = this;
    return current;
  }
  return CQ_Element::ExtractAnimProps(tokens, current, end, duration, relative, context, animator);
}

// Size is passed on as it stands and can be negative, so users of the bounds have to normalize
// them.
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
  // These values repeat the ones in Reset, so a new dialog and a reset one start with the same
  // look. Change both together.
  Color = {0, 0, 0};
  Filled = true;
  Size = {640, 480, 0};
}

void CQ_Dialog::Reset() {
  // The base has to come first: it sets white and 20 by 20, which the dialog then replaces with
  // its own values.
  CQ_Box::Reset();
  SetColor({0, 0, 0});
  SetFilled(true);
  SetSize({640, 480, 0});
  SetModal(0);
  Port = 0;
  FocusName.clear();
  UseFocus = false;
  FocusActive = false;
}

void CQ_Dialog::GetClassToken() { RegisterClassKeywords(*this, ClassToken, DialogKeywordSpecs(), Words); }

void CQ_Dialog::WriteProperties(std::ostream& os, int depth) const {
  CQ_Box::WriteProperties(os, depth);
  if (Port != 0) WriteInt(os, depth, "Port", Port);
  if (!FocusName.empty()) WriteObjectText(CQ_Identifier("Focus", FocusName), os, depth + 1);
  if (UseFocus) WriteBool(os, depth, "UseFocus", UseFocus);
  if (FocusActive) WriteBool(os, depth, "FocusActive", FocusActive);
  // Kept in a saved project: a dialog that was made modal stays so.
  if (Modal) WriteBool(os, depth, "Modal", Modal);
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
    // The modal flag goes through SetModal, while the other dialog properties are read straight
    // into their fields.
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
  // An address equal to a default CellAddress means that no cell is bound. WriteProperties and
  // VideoLoadList test for exactly that.
  DataCell = CellAddress{};
}

// The class adds no keywords, so only its token is computed. The value 0 stands for "not computed
// yet", which makes repeated calls cheap.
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

CQ_Image::CQ_Image(const CQ_Image& other)
    : CQ_AbstractBitmapped(other), BitmapName(other.BitmapName), ScaleBitmap(other.ScaleBitmap) {}

// A car viewer is tied to the address of its image and is not copied. The one attached here
// belongs to the old content and is dropped. The test for self-assignment comes first, as the
// image would otherwise lose its viewer for nothing.
CQ_Image& CQ_Image::operator=(const CQ_Image& other) {
  if (this == &other) return *this;
  DetachCarViewer(this);
  CQ_AbstractBitmapped::operator=(other);
  BitmapName = other.BitmapName;
  ScaleBitmap = other.ScaleBitmap;
  return *this;
}

// The viewer knows the image by its address, so the link has to be cut before that address becomes
// invalid.
CQ_Image::~CQ_Image() { DetachCarViewer(this); }

void CQ_Image::Reset() {
  BitmapName.clear();
  ScaleBitmap = true;
  DetachCarViewer(this);
  CQ_AbstractBitmapped::Reset();
}

void CQ_Image::GetClassToken() { RegisterClassKeywords(*this, ClassToken, ImageKeywordSpecs(), Words); }

void CQ_Image::WriteProperties(std::ostream& os, int depth) const {
  CQ_AbstractBitmapped::WriteProperties(os, depth);
  if (!BitmapName.empty()) WriteObjectText(CQ_Identifier("Bitmap", BitmapName), os, depth + 1);
  // The viewer command is not written. It is an action that runs while being read, and the image
  // keeps no copy of it.
  WriteBool(os, depth, "BitmapSkalieren", ScaleBitmap);
}

TokenPos CQ_Image::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  const std::uint16_t t = GetTokenType(*current);
  if (Is(t, CQ_Bitmap::ClassToken)) {
    std::string name;
    TokenPos r = ReadIdentifier(tokens, current, end, context, name);
    SetBitmap(name);
    return r;
  }
  if (Is(t, Words[0])) return ReadBool(tokens, current, end, context, ScaleBitmap);
  if (Is(t, Words[1])) {
    // Reading the property runs its text as a car-viewer command for this image.
    std::string command;
    TokenPos r = ReadString(tokens, current, end, context, command);
    ViewerCommand(command.c_str(), this);
    return r;
  }
  return CQ_AbstractBitmapped::Extract(tokens, current, end, context);
}

CQ_NamedObject* CQ_Image::Assign(const CQ_NamedObject* source) {
  CQ_AbstractBitmapped::Assign(source);
  if (auto* s = dynamic_cast<const CQ_Image*>(source)) {
    // As in the assignment operator, another image's content ends the viewer, while assigning the
    // image to itself keeps it. A source that is no image leaves viewer and bitmap alone.
    if (s != this) DetachCarViewer(this);
    BitmapName = s->BitmapName;
    ScaleBitmap = s->ScaleBitmap;
  }
  return this;
}

// Follows the renaming of an object, since elements hold names and not pointers. The result tells
// whether some reference changed; an equal old and new name does not count.
bool CQ_Image::ReplaceRef(const std::string& oldName, const std::string& newName) {
  bool changed = false;
  if (BitmapName == oldName && oldName != newName) {
    BitmapName = newName;
    changed = true;
  }
  // The base call stands on the left on purpose: with changed first, the || would skip it after a
  // match, and references held by the base classes would keep the old name.
  return CQ_AbstractBitmapped::ReplaceRef(oldName, newName) || changed;
}

// --------------------------------------------------------------- CQ_VideoBox

CQ_VideoBox::CQ_VideoBox(const CQ_VideoBox& other)
    : CQ_AbstractBitmapped(other),
      VideoName(other.VideoName),
      ScaleVideo(other.ScaleVideo),
      ListCount(other.ListCount),
      ListIndex(other.ListIndex),
      ListMode(other.ListMode) {}

// The box owns its VideoTexture. The copy constructor and Assign take over the name but not the
// texture, so these copies do not delete it twice.
CQ_VideoBox::~CQ_VideoBox() { delete Video; }

void CQ_VideoBox::Reset() {
  VideoName.clear();
  ScaleVideo = true;
  // The texture object stays allocated, and the next VideoLoad uses it again.
  Loaded = false;
  CQ_AbstractBitmapped::Reset();
}

void CQ_VideoBox::GetClassToken() { RegisterClassKeywords(*this, ClassToken, VideoBoxKeywordSpecs(), Words); }

void CQ_VideoBox::WriteProperties(std::ostream& os, int depth) const {
  CQ_AbstractBitmapped::WriteProperties(os, depth);
  if (!VideoName.empty()) WriteObjectText(CQ_Identifier("Video", VideoName), os, depth + 1);
  WriteBool(os, depth, "VideoSkalieren", ScaleVideo);
}

// Three kinds of keyword meet here: properties and play commands with one value, the list command
// with three, and commands with empty brackets. Keywords of other classes go to the base.
TokenPos CQ_VideoBox::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  const std::uint16_t t = GetTokenType(*current);
  // Indices into VideoBoxKeywordSpecs().
  enum { kSkalieren, kLoad, kLoadList, kLoadNext, kPlay, kPlayNext, kStop, kPause, kPauseOn, kPauseOff, kUnload };
  if (Is(t, CQ_Video::ClassToken)) {
    std::string name;
    TokenPos r = ReadIdentifier(tokens, current, end, context, name);
    SetVideo(name);
    return r;
  }
  int word = -1;
  // The bound has to match the enum and the size of Words.
  for (int i = 0; i < 11; ++i) {
    if (Is(t, Words[i])) {
      word = i;
      break;
    }
  }
  if (word < 0) return CQ_AbstractBitmapped::Extract(tokens, current, end, context);
  bool b = false;
  switch (word) {
    case kSkalieren: {
      TokenPos r = ReadBool(tokens, current, end, context, b);
      SetScaleVideo(b);
      return r;
    }
    case kPlay: {
      TokenPos r = ReadBool(tokens, current, end, context, b);
      VideoPlay(b);
      return r;
    }
    case kPlayNext: {
      TokenPos r = ReadBool(tokens, current, end, context, b);
      VideoPlayNext(b);
      return r;
    }
    case kLoadList: {
      // "(" first "," count "," flag ")" ";": the flag is read and not used.
      TokenPos p = current;
      if (!AdvanceOverToken(*this, kTokLParen, "(", tokens, p, end)) return end;
      CQ_Int first, count;
      CQ_bool flag;
      first.ExtractValue(tokens, p, end, context);
      if (p >= end || GetTokenType(*p) != kTokComma) return ReportError(",", tokens, p, end, "CQ_VideoBox::Extract");
      ++p;
      count.ExtractValue(tokens, p, end, context);
      if (p >= end || GetTokenType(*p) != kTokComma) return ReportError(",", tokens, p, end, "CQ_VideoBox::Extract");
      ++p;
      flag.ExtractValue(tokens, p, end, context);
      if (!StepOverToken(kTokRParen, ")", tokens, p, end, *this)) return end;
      if (!StepOverToken(kTokSemicolon, ";", tokens, p, end, *this)) return end;
      // The list starts only after the whole statement has been read, so a syntax error leaves the
      // box as it was.
      VideoLoadList(first.Value, count.Value);
      return p;
    }
    default:
      break;
  }
  // The commands without a value run before their brackets are read.
  switch (word) {
    case kLoad: VideoLoad(); break;
    case kLoadNext: VideoLoadNext(); break;
    case kStop: VideoStop(); break;
    case kPause: VideoPause(); break;
    case kPauseOn: VideoPauseOn(); break;
    case kPauseOff: VideoPauseOff(); break;
    case kUnload: VideoUnload(); break;
    default: break;
  }
  TokenPos p = AfterKeyword(current, end);
  if (!StepOverToken(kTokLParen, "(", tokens, p, end, *this)) return end;
  if (!StepOverToken(kTokRParen, ")", tokens, p, end, *this)) return end;
  if (!StepOverToken(kTokSemicolon, ";", tokens, p, end, *this)) return end;
  return p;
}

// Takes over the name and the scaling. The video that is open here and the list position stay this
// box's own.
CQ_NamedObject* CQ_VideoBox::Assign(const CQ_NamedObject* source) {
  CQ_AbstractBitmapped::Assign(source);
  if (auto* s = dynamic_cast<const CQ_VideoBox*>(source)) {
    VideoName = s->VideoName;
    ScaleVideo = s->ScaleVideo;
  }
  return this;
}

// Looks up the video object by name, creates the texture on first use and opens the file. Loaded
// is cleared at the start, so each early return leaves it false.
bool CQ_VideoBox::VideoLoad() {
  Loaded = false;
  CQ_Project* project = OwningProject();
  if (!project) return false;
  auto* video = dynamic_cast<CQ_Video*>(project->FindObject(VideoName));
  if (!video) return false;
  if (!Video) Video = new (std::nothrow) VideoTexture();
  if (!Video) return false;
  Loaded = Video->Open(video->GetFullPath().c_str());
  return Loaded;
}

// Opens the video named at present, then steps the index and stores the name of the following
// entry for the next call. With a count of 3 the index runs 0, 1, 2 and back to 0. The name is
// read from the data cell's table and column, in the row that lies ListIndex below the cell. The
// result tells about the video opened now and not about the stored name.
bool CQ_VideoBox::VideoLoadNext() {
  Loaded = VideoLoad();
  ListIndex = ListIndex + 1;
  if (ListIndex >= ListCount || ListIndex < 0) ListIndex = 0;
  CQ_Project* project = OwningProject();
  if (project) {
    CellAddress a = DataCell;
    a.Row += ListIndex;
    const std::string next = GetResolvedCellText(a, project->GetDataSet());
    SetVideo(next);
  }
  return Loaded;
}

bool CQ_VideoBox::VideoLoadList(int first, int count) {
  // Without a data cell, or with no names to go through, list mode stays off.
  if (!CellAddressDiffers(DataCell, CellAddress{}) || count <= 0) {
    ListMode = false;
    return false;
  }
  ListMode = true;
  ListCount = count;
  // VideoLoadNext adds 1 before it reads a name, so first 0 is stored as -1 and the first name
  // read comes from the data cell's own row.
  ListIndex = first - 1;
  // Ends a waiting time left from an earlier list, so that GetFrameTexture can try at once.
  RetryWaiting = false;
  return VideoLoadNext();
}

void CQ_VideoBox::VideoPlay(bool loop) {
  if (!Video) return;
  // The loop setting is stored even if no file is open. Playback starts only with an open one.
  Video->SetLoop(loop);
  if (Video->IsOpened()) Video->Restart();
}

bool CQ_VideoBox::VideoPlayNext(bool loop) {
  if (!VideoLoadNext()) return false;
  VideoPlay(loop);
  return true;
}

// Unlike VideoPlayNext it leaves the loop setting alone and reports whether the video really runs.
// GetFrameTexture decides by this whether to wait before the next try.
bool CQ_VideoBox::LoadNextAndPlay() {
  if (!VideoLoadNext() || !Video || !Video->IsOpened()) return false;
  Video->Restart();
  return Video->IsRunning();
}

void CQ_VideoBox::VideoStop() {
  if (Video) Video->Stop();
}

void CQ_VideoBox::VideoPause() {
  if (Video && Video->IsRunning()) Video->TogglePause();
}

// The texture can only toggle its pause, so the present state is tested first. A second call then
// changes nothing and does not resume the video.
void CQ_VideoBox::VideoPauseOn() {
  if (Video && Video->IsRunning() && !Video->IsPaused()) Video->TogglePause();
}

void CQ_VideoBox::VideoPauseOff() {
  if (Video && Video->IsRunning() && Video->IsPaused()) Video->TogglePause();
}

void CQ_VideoBox::VideoUnload() {
  Loaded = false;
  delete Video;
  // The other methods take null as "no video", and VideoLoad creates a new texture when it finds
  // it.
  Video = nullptr;
}

// Returns the picture to draw, or null without a texture. In list mode it also drives the list:
// when the video has ended, the next entry is started from here. A paused video still counts as
// running, so a pause does not skip to the next entry.
IDirect3DTexture9* CQ_VideoBox::GetFrameTexture() {
  if (!Video) return nullptr;
  if (ListMode && !Video->IsRunning()) {
    // A list entry that does not start waits a while before the next try:
    // opening a file on every frame would stall the menu.
    const std::uint32_t now = timeGetTime();
    // The signed difference keeps the test right when the 32-bit millisecond counter wraps. With
    // RetryAt 5 just past the wrap and now at 0xFFFFFFF0, the difference is -21, so the box goes
    // on waiting; a plain comparison would end the wait at once.
    if (!RetryWaiting || static_cast<std::int32_t>(now - RetryAt) >= 0) {
      RetryWaiting = !LoadNextAndPlay();
      // Set after a success too, but it has no effect then, because RetryWaiting is false.
      RetryAt = now + kListRetryMs;
    }
  }
  return Video->GetFrame();
}

// Gives up the textures but keeps the video object, so that RestoreTextures can create them again.
void CQ_VideoBox::ReleaseTextures() {
  if (Video) Video->ReleaseTextures();
}

void CQ_VideoBox::RestoreTextures() {
  if (Video) Video->CreateTextures();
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
  // The font name is written even when it is empty. The other text properties are left out when
  // they have the values from Reset, so both places have to agree.
  WriteObjectText(CQ_Identifier("Font", FontName), os, depth + 1);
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
  // The words for the font and the letter scaling belong to CQ_Font, so they are compared with its
  // tokens and have no index in this class's Words.
  if (Is(t, CQ_Font::ClassToken)) return ReadIdentifier(tokens, current, end, context, FontName);
  if (Is(t, Words[0])) return ReadString(tokens, current, end, context, Text);
  if (Is(t, Words[1])) return ReadInt(tokens, current, end, context, HAlign);
  if (Is(t, Words[2])) return ReadInt(tokens, current, end, context, VAlign);
  if (Is(t, Words[3])) return ReadBool(tokens, current, end, context, WordWrap);
  // Index 4 is the spacing and index 5 the scaling switch, unlike the order used for writing.
  // ExtractAnimProps relies on index 4 as well.
  if (Is(t, Words[4])) return ReadVector(tokens, current, end, context, SpacingScaling);
  if (Is(t, Words[5])) return ReadBool(tokens, current, end, context, Scale);
  if (Is(t, CQ_Font::LetterScalingToken)) return ReadVector(tokens, current, end, context, LetterScaling);
  return CQ_AbstractBitmapped::Extract(tokens, current, end, context);
}

CQ_NamedObject* CQ_Text::Assign(const CQ_NamedObject* source) {
  CQ_AbstractBitmapped::Assign(source);
  if (auto* s = dynamic_cast<const CQ_Text*>(source)) {
    Text = s->Text;
    FontName = s->FontName;
    HAlign = s->HAlign;
    VAlign = s->VAlign;
    WordWrap = s->WordWrap;
    Scale = s->Scale;
    LetterScaling = s->LetterScaling;
    SpacingScaling = s->SpacingScaling;
  }
  return this;
}

TokenPos CQ_Text::ExtractAnimProps(const TokenVector& tokens, TokenPos& current, TokenPos end, float duration,
                                   bool relative, IContext* context, IAnimator*& animator) {
  animator = nullptr;
  if (current < end) {
    const std::uint16_t t = GetTokenType(*current);
    // Picks the field for one of the two scalings. All three components are animated, whereas
    // position and size get a Z of 0.
    ElementTriple* field = Is(t, CQ_Font::LetterScalingToken) ? &LetterScaling
                           : Is(t, Words[4])                 ? &SpacingScaling
                                                             : nullptr;
    if (field) {
      CQ_Vector v;
      if (!ReadAnimValue(*this, v, tokens, current, end, context)) return end;
      animator = NewVectorAnimator(field, {v.X, v.Y, v.Z}, duration, relative);
      if (animator) animator->Owner = this;
      return current;
    }
  }
  return CQ_AbstractBitmapped::ExtractAnimProps(tokens, current, end, duration, relative, context, animator);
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
  // WriteProperties leaves out 1, 100 and 10 as defaults, so a change here has to be made there
  // too.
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
  // If a cell is bound for a limit, Refresh overwrites the limit with that cell's content, so the
  // number written here is the one read last.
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
  // The three names are checked independently, so an element used in more than one role is renamed
  // in each of them.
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

// The number is a fixed marker that the caller passes to tell the messages apart. It does not
// follow the lines of this code.
void CQ_Slider::LogSlider(int line, const char* text) const {
  LogStyled(kStyleLogStream, Describe() + "Sourcen\\MOSKCommon\\Vgk\\VGK_Slider, " + FormatInt(line) + ": " + text + "\n");
}

// The reference is meant for immediate use within the calling method. The callers test it with
// IsEmptyVariant before they write.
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
  // Multiplying both sides by dir turns the comparison round for a range that runs downwards. With
  // limits 100 to 0, dir -1, step 10 and value 95, v becomes 105; -105 is below -100, so it is
  // held at 100.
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
  // The same test against the upper end: with limits 1 to 100, dir 1 and step 10, a value of 95
  // gives 105 and is held at 100.
  if (dir * MaxValue < dir * v) v = MaxValue;
  if (!IsEmptyVariant(&cell)) SetVariantInt(cell, v);
}

// Sets the bound cell from a point on the slider, so that the knob's centre would lie under it.
// With Position.X 100, Size.X 220, a knob 20 wide and limits 0 to 100, a point at X 210 gives (210
// - 100 - 10) * 100 / 200 = 50. Only the cell changes here; Refresh places the knob.
void CQ_Slider::SetFromPoint(const ElementTriple& p) {
  CQ_Project* project = OwningProject();
  if (!project || ButtonName.empty()) return;
  auto* knob = dynamic_cast<CQ_Element*>(project->FindObject(ButtonName));
  if (!knob) {
    LogSlider(373, "Habe button nicht gefunden!");
    return;
  }
  const BoundingBox bounds = knob->GetBounds();
  // A bar grows with the value: a click is mapped over the slider's own
  // extent, so that the far end reaches the maximum whatever the bar's size.
  const double knobWidth = Bar ? 0.0 : bounds.Width, knobHeight = Bar ? 0.0 : bounds.Height;
  // Computed as double, since the difference of two int limits can overflow. It is negative for a
  // range that runs downwards, so t is then subtracted from MinValue in effect.
  const double range = static_cast<double>(MaxValue) - MinValue;
  double t = 0;
  if (Vertical) {
    // A slider as long as its knob leaves no way to travel, and the division below would be by
    // zero. The other direction has the same test.
    if (Size.Y == 0 || Size.Y == knobHeight) return;
    t = (p.Y - Position.Y - knobHeight * 0.5) * range / (Size.Y - knobHeight);
  } else {
    if (Size.X == 0 || Size.X == knobWidth) return;
    t = (p.X - Position.X - knobWidth * 0.5) * range / (Size.X - knobWidth);
  }
  if (!std::isfinite(t)) return;
  // Converting a double that does not fit the integer type is undefined, so t is limited first.
  // Infinity and NaN have been turned away just above.
  if (t > 2e9) t = 2e9;
  if (t < -2e9) t = -2e9;
  const int dir = Direction();
  // The sum needs the wider type: a MinValue of 1000000000 plus 2000000000 does not fit an int.
  // The fraction of t is cut off, and the two tests below bring v back between the limits before
  // it is narrowed.
  long long v = static_cast<long long>(MinValue) + static_cast<long long>(t);
  if (dir * v > dir * static_cast<long long>(MaxValue)) v = MaxValue;
  if (dir * v < dir * static_cast<long long>(MinValue)) v = MinValue;
  CNDVariant& cell = BoundCell(*project);
  if (!IsEmptyVariant(&cell)) SetVariantInt(cell, static_cast<int>(v));
}

// Brings the knob or bar in line with the bound cell. With writeBack the cell also receives the
// value held within the limits; without it the limiting affects just the display.
void CQ_Slider::Refresh(bool writeBack) {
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
  // The limits have to be fetched before anything is compared with them, as bound cells can change
  // between calls.
  if (CellAddressDiffers(MinCell, CellAddress{})) MinValue = VariantToInt(GetCellByAddress(data, MinCell));
  if (CellAddressDiffers(MaxCell, CellAddress{})) MaxValue = VariantToInt(GetCellByAddress(data, MaxCell));
  // Equal limits would make the divisor of the fraction zero. The knob then stays as it is.
  if (MinValue == MaxValue) return;
  const int dir = Direction();
  CNDVariant& cell = BoundCell(*project);
  int v = VariantToInt(cell);
  if (dir * v > dir * MaxValue) v = MaxValue;
  if (dir * v < dir * MinValue) v = MinValue;
  if (writeBack && !IsEmptyVariant(&cell)) SetVariantInt(cell, v);
  // The fraction of the way from MinValue to MaxValue, between 0 and 1 because v has been limited.
  // For 0 to 100 and v 25 it is 0.25, and for 100 to 0 and v 75 it is 25 / 100, again 0.25. Using
  // double avoids int overflow in the differences.
  const double f = static_cast<double>(dir) * (static_cast<double>(v) - MinValue) /
                   (static_cast<double>(dir) * (static_cast<double>(MaxValue) - MinValue));
  const BoundingBox k = knob->GetBounds();
  if (Bar) {
    // A bar shows the value by its length, so the element needs a size; one of another kind is
    // left alone. With Size.X 200 and a fraction of 0.25 it becomes 50 wide, keeping its height
    // and position.
    if (auto* r = dynamic_cast<CQ_AbstractRectangular*>(knob)) {
      if (Vertical) {
        r->SetSize({k.Width, static_cast<float>(f * Size.Y), 0});
      } else {
        r->SetSize({static_cast<float>(f * Size.X), k.Height, 0});
      }
    }
    return;
  }
  // The knob travels over the slider's extent less its own, so it stays within the slider at both
  // ends: Position.X 100, Size.X 220 and a 20 wide knob give X 100 to 300. This is the reverse of
  // the mapping in SetFromPoint. SetPosition also takes the knob's hierarchy children along.
  if (Vertical) {
    knob->SetPosition({k.X, static_cast<float>(Position.Y + (Size.Y - k.Height) * f), 0});
  } else {
    knob->SetPosition({static_cast<float>(Position.X + (Size.X - k.Width) * f), k.Y, 0});
  }
}

}  // namespace VGK
