#include "MOSKCommon/Vgk/VGK_Ressource.h"

#include "MOSKCommon/Vgk/VGK_ElementIO.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"

namespace VGK {

std::uint16_t CQ_Ressource::ClassToken = 0;
std::uint16_t CQ_Ressource::Words[3] = {};
std::uint16_t CQ_Font::ClassToken = 0;
std::uint16_t CQ_Font::LetterScalingToken = 0;
std::uint16_t CQ_Bitmap::ClassToken = 0;
std::uint16_t CQ_Bitmap::Words[2] = {};
std::uint16_t CQ_Playable::ClassToken = 0;
std::uint16_t CQ_Playable::Words[2] = {};
std::uint16_t CQ_Video::ClassToken = 0;
std::uint16_t CQ_Sound::ClassToken = 0;

using namespace elementio;

namespace {
const KeywordSpec kRessource[] = {{"Pfad", kAttrProperty}, {"Unload", kAttrCommand}, {"Load", kAttrCommand}};
const KeywordSpec kFont[] = {{"BuchstabenSkalierung", kAttrProperty}};
const KeywordSpec kBitmap[] = {{"L\xf6" "cher", kAttrProperty}, {"Lochfarbe", kAttrProperty}};
const KeywordSpec kPlayable[] = {{"Play", kAttrCommand}, {"Stop", kAttrCommand}};
}  // namespace

// -------------------------------------------------------------- CQ_Ressource

void CQ_Ressource::Reset() {
  Reload = Loaded = false;
  Path.clear();
  LoadTries = 0;
  CQ_NamedObject::Reset();
}

void CQ_Ressource::GetClassToken() { RegisterClassKeywords(*this, ClassToken, kRessource, Words); }

void CQ_Ressource::WriteProperties(std::ostream& os, int depth) const {
  WriteObjectText(CQ_String("Pfad", Path), os, depth + 1);
}

TokenPos CQ_Ressource::ExtractCommand(const TokenVector& tokens, TokenPos current, TokenPos end) {
  TokenPos p = AfterKeyword(current, end);
  if (!StepOverToken(kTokLParen, "(", tokens, p, end, *this)) return end;
  if (!StepOverToken(kTokRParen, ")", tokens, p, end, *this)) return end;
  if (!StepOverToken(kTokSemicolon, ";", tokens, p, end, *this)) return end;
  return p;
}

TokenPos CQ_Ressource::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  const std::uint16_t t = GetTokenType(*current);
  if (Is(t, Words[0])) return ReadString(tokens, current, end, context, Path);
  if (Is(t, Words[1])) {
    Unload();
    return ExtractCommand(tokens, current, end);
  }
  if (Is(t, Words[2])) {
    Load();
    return ExtractCommand(tokens, current, end);
  }
  return CQ_NamedObject::Extract(tokens, current, end, context);
}

CQ_NamedObject* CQ_Ressource::Assign(const CQ_NamedObject* source) {
  auto* s = dynamic_cast<const CQ_Ressource*>(source);
  if (s && s != this) {
    Reload = s->Reload;
    Loaded = s->Loaded;
    Path = s->Path;
    LoadTries = s->LoadTries;
  }
  return this;
}

// ------------------------------------------------------------------- CQ_Font

void CQ_Font::Reset() {
  Scaling[0] = Scaling[1] = Scaling[2] = 0.0f;
  CQ_Ressource::Reset();
}

void CQ_Font::GetClassToken() {
  std::uint16_t cache[1] = {};
  if (ClassToken != 0) return;
  RegisterClassKeywords(*this, ClassToken, kFont, cache);
  LetterScalingToken = cache[0];
}

void CQ_Font::WriteProperties(std::ostream& os, int depth) const {
  CQ_Ressource::WriteProperties(os, depth);
  if (Scaling[0] != 0 || Scaling[1] != 0 || Scaling[2] != 0) {
    WriteVector(os, depth, "BuchstabenSkalierung", {Scaling[0], Scaling[1], Scaling[2]});
  }
}

TokenPos CQ_Font::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current < end && Is(GetTokenType(*current), LetterScalingToken)) {
    ElementTriple v;
    TokenPos r = ReadVector(tokens, current, end, context, v);
    Scaling[0] = v.X;
    Scaling[1] = v.Y;
    Scaling[2] = v.Z;
    return r;
  }
  return CQ_Ressource::Extract(tokens, current, end, context);
}

// ----------------------------------------------------------------- CQ_Bitmap

void CQ_Bitmap::Reset() {
  Holes = false;
  HoleColour[0] = HoleColour[1] = HoleColour[2] = 0.0f;
  CQ_Ressource::Reset();
}

void CQ_Bitmap::GetClassToken() { RegisterClassKeywords(*this, ClassToken, kBitmap, Words); }

void CQ_Bitmap::WriteProperties(std::ostream& os, int depth) const {
  CQ_Ressource::WriteProperties(os, depth);
  if (Holes) WriteBool(os, depth, "L\xf6" "cher", Holes);
  if (HoleColour[0] != 0 || HoleColour[1] != 0 || HoleColour[2] != 0) {
    WriteVector(os, depth, "Lochfarbe", {HoleColour[0], HoleColour[1], HoleColour[2]});
  }
}

TokenPos CQ_Bitmap::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  const std::uint16_t t = GetTokenType(*current);
  if (Is(t, Words[0])) return ReadBool(tokens, current, end, context, Holes);
  if (Is(t, Words[1])) {
    ElementTriple v;
    TokenPos r = ReadVector(tokens, current, end, context, v);
    HoleColour[0] = v.X;
    HoleColour[1] = v.Y;
    HoleColour[2] = v.Z;
    return r;
  }
  return CQ_Ressource::Extract(tokens, current, end, context);
}

// --------------------------------------------------------------- CQ_Playable

void CQ_Playable::GetClassToken() { RegisterClassKeywords(*this, ClassToken, kPlayable, Words); }

TokenPos CQ_Playable::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  const std::uint16_t t = GetTokenType(*current);
  if (Is(t, Words[0])) {
    Play();
    return ExtractCommand(tokens, current, end);
  }
  if (Is(t, Words[1])) {
    Stop();
    return ExtractCommand(tokens, current, end);
  }
  return CQ_Ressource::Extract(tokens, current, end, context);
}

void CQ_Video::GetClassToken() {
  if (ClassToken == 0) ClassToken = ComputeClassToken(*this);
}

void CQ_Sound::GetClassToken() {
  if (ClassToken == 0) ClassToken = ComputeClassToken(*this);
}

}  // namespace VGK
