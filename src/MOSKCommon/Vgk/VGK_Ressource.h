// Resources: the named objects of the project that stand for files (fonts,
// bitmaps, sounds, videos). Here they are objects with their text form and
// their load state; loading the data belongs to the presentation layer.
#pragma once

#include "MOSKCommon/Vgk/VGK_Object.h"

#include <cstdint>
#include <string>

namespace VGK {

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

  const std::string& GetPath() const { return Path; }
  void SetPath(const std::string& path) { Path = path; }
  bool IsLoaded() const { return Loaded; }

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
  CQ_Font* Clone() const override { return NewObject<CQ_Font>(NameRef(), *this); }
  CQ_Font* Create() const override { return NewObject<CQ_Font>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Font"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  bool Load() override { return true; }

  float Scaling[3] = {100.0f, 100.0f, 100.0f};

  static std::uint16_t ClassToken;
  static std::uint16_t LetterScalingToken;  // "BuchstabenSkalierung"
};

class CQ_Bitmap : public CQ_Ressource {
 public:
  CQ_Bitmap() = default;
  CQ_Bitmap* Clone() const override { return NewObject<CQ_Bitmap>(NameRef(), *this); }
  CQ_Bitmap* Create() const override { return NewObject<CQ_Bitmap>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Bitmap"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;

  bool Holes = false;
  float HoleColour[3] = {0, 0, 0};

  static std::uint16_t ClassToken;
  static std::uint16_t Words[2];  // "Löcher", "Lochfarbe"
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

  static std::uint16_t ClassToken;
};

class CQ_Sound : public CQ_Playable {
 public:
  CQ_Sound() = default;
  CQ_Sound* Clone() const override { return NewObject<CQ_Sound>(NameRef(), *this); }
  CQ_Sound* Create() const override { return NewObject<CQ_Sound>(NameRef()); }
  const char* GetClassName() const override { return "Sound"; }
  void GetClassToken() override;

  int SoundId = 0;

  static std::uint16_t ClassToken;
};

}  // namespace VGK
