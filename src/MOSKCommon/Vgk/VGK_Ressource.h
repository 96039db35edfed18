// Resources: the named objects of the project that stand for files (fonts,
// bitmaps, sounds, videos). A resource resolves its path against the
// project's resource folder, loads its data lazily (pictures through the
// texture cache of the project's viewer, fonts by the text drawing, sounds
// through the front end's sound system) and writes itself back as text.
#pragma once

#include "MOSKCommon/Vgk/VGK_Object.h"

#include <cstdint>
#include <string>

namespace VGK {

class CD3DViewer;
class CDX8Font;
class CDX8MultiTexture;
class CQ_Project;

// The viewer whose texture cache and font list the resources use (the
// project viewer that draws them sets itself here); null when none.
CD3DViewer* GetResourceViewer();
void SetResourceViewer(CD3DViewer* viewer);

// "." and ".." resolved, separators made backslashes (as the platform's
// path canonicalisation does); a leading separator or drive stays.
std::string CanonicalResourcePath(const std::string& path);
// The file of a resource: the path alone when absolute, else after the
// resource folder (which ends in a backslash), canonicalised. The bitmap
// resource and the image drawing both build their paths here, so that the
// texture cache holds one copy of each picture.
std::string ResourceFilePath(const std::string& folder, const std::string& path);
// How a video resource plays over the whole game window. By default the
// game's full-window video player; the front-end player installs its own
// (which first shows a frame it has drawn). Null restores the default.
void SetFullWindowVideoHooks(bool (*play)(const char* fileName), bool (*stop)());

// Texture flags and colour key of a bitmap with or without holes.
void BitmapTextureFlags(bool holes, const float holeColour[3], std::uint32_t& flags, std::uint32_t& colourKey);

class CQ_Ressource : public CQ_NamedObject {
 public:
  CQ_Ressource() = default;
  CQ_Ressource* Clone() const override { return NewObject<CQ_Ressource>(NameRef(), *this); }
  CQ_Ressource* Create() const override { return NewObject<CQ_Ressource>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Ressource"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  // "Pfad", and the commands "Load" and "Unload".
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;

  virtual bool Load() { return false; }
  // Releases the loaded data; true when something was released.
  virtual bool Unload() { return false; }
  // The path resolved against the owning project's resource folder.
  virtual std::string GetFullPath() const;

  const std::string& GetPath() const { return Path; }
  void SetPath(const std::string& path) { Path = path; }
  bool IsLoaded() const { return Loaded; }
  bool WantsReload() const { return Reload; }
  // Asks the drawing to load the file again (after its path changed).
  void RequestReload() { Reload = true; }
  int GetLoadTries() const { return LoadTries; }
  // The drawing's own load steps (one try until a reload is asked for).
  void CountLoadTry() { ++LoadTries; }
  void SetLoaded(bool loaded) { Loaded = loaded; }
  // Forgets the loaded state and the tries and clears the reload request.
  void ClearLoadState() {
    Reload = Loaded = false;
    LoadTries = 0;
  }

  static std::uint16_t ClassToken;
  static std::uint16_t Words[3];  // "Pfad", "Unload", "Load"

 protected:
  // Steps over a command word and its "(" ")" ";" (the command has run).
  TokenPos ExtractCommand(const TokenVector& tokens, TokenPos current, TokenPos end);

  bool Reload = false;
  bool Loaded = false;
  std::string Path;
  int LoadTries = 0;
};

class CQ_Font : public CQ_Ressource {
 public:
  CQ_Font() = default;
  // A copy shares the font object and holds a reference to it.
  CQ_Font(const CQ_Font& other);
  CQ_Font& operator=(const CQ_Font&) = delete;
  CQ_Font* Clone() const override { return NewObject<CQ_Font>(NameRef(), *this); }
  CQ_Font* Create() const override { return NewObject<CQ_Font>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Font"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  bool Load() override { return true; }
  bool Unload() override;

  CDX8Font* GetFontObject() const { return FontObject; }
  // Takes a font the text drawing loaded for this resource.
  void SetFontObject(CDX8Font* font) { FontObject = font; }
  // Gives the font object back (the last reference unloads it).
  void DropFontObject();

  float Scaling[3] = {100.0f, 100.0f, 100.0f};

  static std::uint16_t ClassToken;
  static std::uint16_t LetterScalingToken;  // "BuchstabenSkalierung"

 private:
  CDX8Font* FontObject = nullptr;  // one reference of a font of the viewer's list
};

class CQ_Bitmap : public CQ_Ressource {
 public:
  CQ_Bitmap() = default;
  // A copy shares the texture and holds a reference to it.
  CQ_Bitmap(const CQ_Bitmap& other);
  CQ_Bitmap& operator=(const CQ_Bitmap&) = delete;
  CQ_Bitmap* Clone() const override { return NewObject<CQ_Bitmap>(NameRef(), *this); }
  CQ_Bitmap* Create() const override { return NewObject<CQ_Bitmap>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Bitmap"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  // Loads the picture once (until an unload asks for a reload); false when
  // it could not be loaded.
  bool Load() override;
  bool Unload() override;
  virtual void SetHoleColour(float red, float green, float blue);
  virtual void GetHoleColour(float& red, float& green, float& blue) const;

  CDX8MultiTexture* GetTextureObject() const { return Texture; }
  // Takes a texture reference that the image drawing loaded.
  void SetTextureObject(CDX8MultiTexture* texture) { Texture = texture; }
  // Gives the texture reference back to the cache.
  void DropTexture();

  bool Holes = false;
  float HoleColour[3] = {0, 0, 0};

  static std::uint16_t ClassToken;
  static std::uint16_t Words[2];  // "Löcher", "Lochfarbe"

 private:
  CDX8MultiTexture* Texture = nullptr;  // one reference of the viewer's cache
};

class CQ_Playable : public CQ_Ressource {
 public:
  CQ_Playable() = default;
  CQ_Playable* Clone() const override { return NewObject<CQ_Playable>(NameRef(), *this); }
  CQ_Playable* Create() const override { return NewObject<CQ_Playable>(NameRef()); }
  const char* GetClassName() const override { return "Playable"; }
  void GetClassToken() override;
  // Also the commands "Play" and "Stop".
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;

  virtual bool Play() { return false; }
  virtual bool Stop() { return false; }

  static std::uint16_t ClassToken;
  static std::uint16_t Words[2];  // "Play", "Stop"
};

class CQ_Video : public CQ_Playable {
 public:
  CQ_Video() = default;
  CQ_Video* Clone() const override { return NewObject<CQ_Video>(NameRef(), *this); }
  CQ_Video* Create() const override { return NewObject<CQ_Video>(NameRef()); }
  const char* GetClassName() const override { return "Video"; }
  void GetClassToken() override;
  // Plays the file over the whole game window; false when it did not start.
  bool Play() override;
  bool Stop() override;
  // A video resource holds no picture of its own (the video box streams it).
  bool Unload() override { return false; }

  static std::uint16_t ClassToken;
};

class CQ_Sound : public CQ_Playable {
 public:
  CQ_Sound() = default;
  CQ_Sound* Clone() const override { return NewObject<CQ_Sound>(NameRef(), *this); }
  CQ_Sound* Create() const override { return NewObject<CQ_Sound>(NameRef()); }
  const char* GetClassName() const override { return "Sound"; }
  void GetClassToken() override;
  void Reset() override;
  bool Load() override;
  bool Unload() override;
  bool Play() override;
  bool Stop() override;

  int SoundId = 0;

  static std::uint16_t ClassToken;
};

}  // namespace VGK
