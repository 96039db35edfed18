/*
 * Gives the project's file objects their path handling, their text form and their load and unload
 * logic. Extract reads a property or runs a command from the token stream, and words a class does
 * not know go on to its base class; GetClassToken fills the tokens that Extract compares against.
 * Bitmaps take textures from the cache of the viewer set by SetResourceViewer, fonts hold an
 * object that the text drawing hands over, and both count references, so that copies share one
 * object. Sounds go by an id of the sound system, videos by two replaceable hooks.
 */
#include "MOSKCommon/Vgk/VGK_Ressource.h"

#include "MOSKCommon/Vgk/VGK_3DViewer.h"
#include "MOSKCommon/Vgk/VGK_DX8Font.h"
#include "MOSKCommon/Vgk/VGK_DX8Texture.h"
#include "MOSKCommon/Vgk/VGK_ElementIO.h"
#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "platform/Path.h"
#include "graphics/video/CKAVVideo.h"
#include "sound/CKAVSoundSystem.h"
#include "system/FilePath.h"

#include <cmath>

namespace VGK {

// A ClassToken of 0 means that the class has not registered its keywords yet.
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
// The order of the entries must match the Words indices that Extract tests: 0 is the path, 1
// unloads, 2 loads.
const KeywordSpec kRessource[] = {{"Pfad", kAttrProperty}, {"Unload", kAttrCommand}, {"Load", kAttrCommand}};
const KeywordSpec kFont[] = {{"BuchstabenSkalierung", kAttrProperty}};
// The literal is split because a hex escape takes in as many hex digits as follow, and the "c" of
// "cher" is one.
const KeywordSpec kBitmap[] = {{"L\xf6" "cher", kAttrProperty}, {"Lochfarbe", kAttrProperty}};
const KeywordSpec kPlayable[] = {{"Play", kAttrCommand}, {"Stop", kAttrCommand}};
}  // namespace

// ------------------------------------------------------------------ paths

namespace {
// A plain pointer that this code does not delete; whoever sets it has to set null before the
// viewer goes away.
CD3DViewer* gResourceViewer = nullptr;

// A colour channel as a byte: truncated, low 8 bits.
std::uint32_t RessourceChannelByte(float v) {
  // Converting a float outside the int range is undefined, so the value is clamped first;
  // 2147483520 is the largest float below 2^31. NaN and infinity give 0. 255.9 becomes 255, 256
  // wraps to 0 and -1 to 255.
  const float c = std::isfinite(v) ? std::fmax(std::fmin(v, 2147483520.0f), -2147483648.0f) : 0.0f;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(c)) & 0xFFu;
}
}  // namespace

CD3DViewer* GetResourceViewer() { return gResourceViewer; }
void SetResourceViewer(CD3DViewer* viewer) { gResourceViewer = viewer; }

std::string CanonicalResourcePath(const std::string& path) {
  std::string text = path;
  for (char& c : text)
    if (c == '/') c = '\\';
  // Remembered before Normalize runs, so that a path given with a separator at its end still ends
  // with one afterwards.
  const bool trailing = !text.empty() && text.back() == '\\';
  FilePath p(text);
  p.Normalize();
  std::string out = p.String();
  if (trailing && (out.empty() || out.back() != '\\')) out += '\\';
  return out;
}

std::string ResourceFilePath(const std::string& folder, const std::string& path) {
  if (!PathIsRelativeA(path.c_str())) return CanonicalResourcePath(path);
  std::string base = folder;
  // An empty folder gets no separator, since a leading backslash would turn the relative path into
  // one from the drive's root. "data" and "a.bmp" give "data\a.bmp".
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
  return CanonicalResourcePath(base + path);
}

void BitmapTextureFlags(bool holes, const float holeColour[3], std::uint32_t& flags, std::uint32_t& colourKey) {
  if (!holes) {
    flags = 1;
    colourKey = 0xFF000000u;
    return;
  }
  // The key is laid out as alpha, red, green, blue with full alpha. Channels run from 0 to 255 and
  // are not scaled: (255, 0, 128) gives 0xFFFF0080, while 1.0 counts as 1.
  flags = 3;
  colourKey = 0xFF000000u | (RessourceChannelByte(holeColour[0]) << 16) | (RessourceChannelByte(holeColour[1]) << 8) |
              RessourceChannelByte(holeColour[2]);
}

// -------------------------------------------------------------- CQ_Ressource

std::string CQ_Ressource::GetFullPath() const {
  // The resource folder applies only when the direct parent is the project; under another parent,
  // or none, the path comes back exactly as stored.
  auto* project = dynamic_cast<CQ_Project*>(GetParent());
  if (!project) return Path;
  if (!PathIsRelativeA(Path.c_str())) return CanonicalResourcePath(Path);
  return ResourceFilePath(ProjectResourceFolder(*project), Path);
}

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

// A missing token makes it return end, which gives up the rest of the range instead of resuming in
// the middle of a broken statement.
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
    // The command takes effect before its "();" is checked, so a malformed statement still
    // unloads. Load below works the same way.
    Unload();
    return ExtractCommand(tokens, current, end);
  }
  if (Is(t, Words[2])) {
    Load();
    return ExtractCommand(tokens, current, end);
  }
  return CQ_NamedObject::Extract(tokens, current, end, context);
}

// A null source or one of another type changes nothing. The load state goes along with the path,
// because fonts and bitmaps then share the loaded object too.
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

CQ_Font::CQ_Font(const CQ_Font& other) : CQ_Ressource(other), FontObject(other.FontObject) {
  Scaling[0] = other.Scaling[0];
  Scaling[1] = other.Scaling[1];
  Scaling[2] = other.Scaling[2];
  if (FontObject) ++FontObject->RefCount;
}

void CQ_Font::Reset() {
  Scaling[0] = Scaling[1] = Scaling[2] = 0.0f;
  // The reset forgets the font without giving it back (the viewer's list
  // still owns it).
  FontObject = nullptr;
  CQ_Ressource::Reset();
}

CQ_NamedObject* CQ_Font::Assign(const CQ_NamedObject* source) {
  CQ_Ressource::Assign(source);
  auto* s = dynamic_cast<const CQ_Font*>(source);
  if (!s || s == this) return this;
  Scaling[0] = s->Scaling[0];
  Scaling[1] = s->Scaling[1];
  Scaling[2] = s->Scaling[2];
  // When both already hold the same font nothing is dropped; giving back a last reference would
  // unload the very object about to be shared.
  if (s->FontObject != FontObject) {
    DropFontObject();
    FontObject = s->FontObject;
    if (FontObject) ++FontObject->RefCount;
  }
  return this;
}

void CQ_Font::DropFontObject() {
  if (!FontObject) return;
  // Only a font of the resource viewer's list is touched: one whose viewer
  // has gone was deleted with it.
  if (CD3DViewer* viewer = GetResourceViewer()) {
    // The list is searched by pointer value, so FontObject is not dereferenced until the list
    // proves that it still exists. A count of 2 falls to 1 and the font stays; from 1 it falls to
    // 0 and is unloaded. The break then ends the loop, as unloading may change the list.
    for (const auto& f : viewer->FontList) {
      if (f.get() != FontObject) continue;
      if (--FontObject->RefCount <= 0) UnloadFont(FontObject, *viewer);
      break;
    }
  }
  FontObject = nullptr;
}

bool CQ_Font::Unload() {
  if (!FontObject) return false;
  DropFontObject();
  Loaded = false;
  LoadTries = 0;
  // Load does nothing for a font, so this flag is how the text drawing learns that it has to load
  // again.
  Reload = true;
  LogObjects(Describe() + " - Unloaded font\n");
  return true;
}

void CQ_Font::GetClassToken() {
  std::uint16_t cache[1] = {};
  // Returning early keeps a later call from overwriting LetterScalingToken with the contents of a
  // fresh local cache.
  if (ClassToken != 0) return;
  RegisterClassKeywords(*this, ClassToken, kFont, cache);
  LetterScalingToken = cache[0];
}

void CQ_Font::WriteProperties(std::ostream& os, int depth) const {
  CQ_Ressource::WriteProperties(os, depth);
  // The all-zero scaling that Reset sets is left out of the text; the 100, 100, 100 of a new font
  // is written.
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

CQ_Bitmap::CQ_Bitmap(const CQ_Bitmap& other) : CQ_Ressource(other), Holes(other.Holes), Texture(other.Texture) {
  HoleColour[0] = other.HoleColour[0];
  HoleColour[1] = other.HoleColour[1];
  HoleColour[2] = other.HoleColour[2];
  if (Texture) ++Texture->RefCount;
}

void CQ_Bitmap::Reset() {
  Holes = false;
  HoleColour[0] = HoleColour[1] = HoleColour[2] = 0.0f;
  Texture = nullptr;
  CQ_Ressource::Reset();
}

CQ_NamedObject* CQ_Bitmap::Assign(const CQ_NamedObject* source) {
  CQ_Ressource::Assign(source);
  auto* s = dynamic_cast<const CQ_Bitmap*>(source);
  if (!s || s == this) return this;
  Holes = s->Holes;
  HoleColour[0] = s->HoleColour[0];
  HoleColour[1] = s->HoleColour[1];
  HoleColour[2] = s->HoleColour[2];
  // As with fonts, the old reference is given back before the new one is counted, and a shared
  // texture is left alone.
  if (s->Texture != Texture) {
    DropTexture();
    Texture = s->Texture;
    if (Texture) ++Texture->RefCount;
  }
  return this;
}

void CQ_Bitmap::SetHoleColour(float red, float green, float blue) {
  HoleColour[0] = red;
  HoleColour[1] = green;
  HoleColour[2] = blue;
}

void CQ_Bitmap::GetHoleColour(float& red, float& green, float& blue) const {
  red = HoleColour[0];
  green = HoleColour[1];
  blue = HoleColour[2];
}

void CQ_Bitmap::DropTexture() {
  if (!Texture) return;
  // The cache gives the reference back only for a picture it holds.
  if (CD3DViewer* viewer = GetResourceViewer()) ReleaseTexture(*viewer, Texture);
  Texture = nullptr;
}

bool CQ_Bitmap::Load() {
  // A requested reload first gives the old texture back and clears the tries, so that the steps
  // below start as if nothing had been loaded.
  if (Reload) {
    DropTexture();
    ClearLoadState();
  }
  // One try per reload request: after a missing file LoadTries is 1, and further calls return
  // false here without asking the cache again. The try also counts when no viewer is set, so set
  // the viewer before the first Load.
  if (Loaded || LoadTries >= 1) return Loaded && Texture;
  ++LoadTries;
  CD3DViewer* viewer = GetResourceViewer();
  if (!viewer) return false;
  std::uint32_t flags = 0, key = 0;
  BitmapTextureFlags(Holes, HoleColour, flags, key);
  Texture = GetTexture(*viewer, GetFullPath(), flags, key);
  Loaded = Texture != nullptr;
  return Loaded;
}

bool CQ_Bitmap::Unload() {
  if (!Texture) return false;
  DropTexture();
  Loaded = false;
  LoadTries = 0;
  // Makes the next Load start afresh, with the path and hole colour that are set by then.
  Reload = true;
  LogObjects(Describe() + " - Unloaded texture\n");
  return true;
}

void CQ_Bitmap::GetClassToken() { RegisterClassKeywords(*this, ClassToken, kBitmap, Words); }

void CQ_Bitmap::WriteProperties(std::ostream& os, int depth) const {
  CQ_Ressource::WriteProperties(os, depth);
  // Values equal to those of a new bitmap, no holes and a black hole colour, are left out, as
  // reading the text back yields them anyway.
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
  // Videos add no keywords of their own, so the token alone is computed, once.
  if (ClassToken == 0) ClassToken = ComputeClassToken(*this);
}

namespace {
bool DefaultVideoPlay(const char* fileName) { return theVideoPlayer.PlayFile(fileName) != 0; }
bool DefaultVideoStop() {
  if (theVideoPlayer.Playing) theVideoPlayer.Stop();
  return true;
}
// Both pointers stay non-null, since the setter puts the default in place of null; Play and Stop
// therefore call them unchecked.
bool (*gVideoPlay)(const char*) = &DefaultVideoPlay;
bool (*gVideoStop)() = &DefaultVideoStop;
}  // namespace

void SetFullWindowVideoHooks(bool (*play)(const char*), bool (*stop)()) {
  gVideoPlay = play ? play : &DefaultVideoPlay;
  gVideoStop = stop ? stop : &DefaultVideoStop;
}

// The path string lives just until the call returns; a hook that needs the name for longer has to
// copy it.
bool CQ_Video::Play() { return gVideoPlay(GetFullPath().c_str()); }

bool CQ_Video::Stop() {
  gVideoStop();
  return true;
}

void CQ_Sound::GetClassToken() {
  if (ClassToken == 0) ClassToken = ComputeClassToken(*this);
}

void CQ_Sound::Reset() {
  SoundId = 0;
  CQ_Ressource::Reset();
}

bool CQ_Sound::Load() {
  // SoundId 0 means not loaded. The inherited Loaded and LoadTries are not used here, so a failed
  // load is tried again at the next call, unlike with bitmaps.
  if (SoundId != 0) return true;
  SoundId = theSoundSystem.LoadWave(GetFullPath().c_str(), false);
  return SoundId != 0;
}

bool CQ_Sound::Unload() {
  if (SoundId == 0) return true;
  const int result = theSoundSystem.Unload(SoundId);
  // Cleared whatever the sound system answers, so that the next Load fetches the wave again.
  SoundId = 0;
  LogObjects(Describe() + " - Unloaded\n");
  return result != 0;
}

bool CQ_Sound::Play() {
  // Loads on first use, so a script may play a sound without a Load command before it.
  if (!Load() || SoundId == 0) return false;
  return theSoundSystem.Play(SoundId) != 0;
}

bool CQ_Sound::Stop() {
  // A sound that is not loaded cannot be playing, so stopping it counts as done.
  if (SoundId == 0) return true;
  return theSoundSystem.Stop(SoundId) != 0;
}

}  // namespace VGK
