// Resources: resolved paths, the bitmap's texture flags, the load, unload
// and reload states against the viewer's texture cache, copies holding
// references, fonts, sounds without a sound system and the video hook.
#include "MOSKCommon/Vgk/VGK_3DViewer.h"
#include "MOSKCommon/Vgk/VGK_Ressource.h"
#include "MOSKCommon/Vgk/project/ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ResourcePaths, ResolveAgainstTheProjectsResourceFolder) {
  struct Case {
    const char* ResourceFolder;
    const char* ProjectFolder;
    const char* Path;
    const char* Expected;
  };
  const Case cases[] = {
      {"Daten", "FrontEnd\\", "bild.tga", "FrontEnd\\Daten\\bild.tga"},
      {"Daten", "FrontEnd\\", "..\\x.tga", "FrontEnd\\x.tga"},
      {"Daten\\", "FrontEnd\\", "Unter/./b.tga", "FrontEnd\\Daten\\Unter\\b.tga"},
      {"Daten", "FrontEnd\\", "C:\\a\\b.tga", "C:\\a\\b.tga"},
      {"C:\\Res", "FrontEnd\\", "b.tga", "C:\\Res\\b.tga"},
      {"", "FrontEnd\\", "b.tga", "FrontEnd\\b.tga"},
      {"Daten", "", "b.tga", "Daten\\b.tga"},
  };
  for (const Case& c : cases) {
    VGK::CQ_Project project;
    project.SetResourcePath(c.ResourceFolder);
    project.SetProjectFilePath(c.ProjectFolder);
    VGK::CQ_Bitmap bitmap;
    bitmap.SetParent(&project);
    bitmap.SetPath(c.Path);
    EXPECT_EQ(bitmap.GetFullPath(), c.Expected) << c.ResourceFolder << " | " << c.ProjectFolder << " | " << c.Path;
    // The image drawing builds the same path from the viewer's folder.
    EXPECT_EQ(VGK::ResourceFilePath(VGK::ProjectResourceFolder(project), c.Path), c.Expected);
  }
  VGK::CQ_Bitmap loose;
  loose.SetPath("a\\..\\b.tga");
  EXPECT_EQ(loose.GetFullPath(), "a\\..\\b.tga");  // no project: as written
}

TEST(ResourcePaths, HoleColourMakesTheColourKey) {
  struct Case {
    bool Holes;
    float Colour[3];
    std::uint32_t Flags, Key;
  };
  const Case cases[] = {{false, {255, 0, 255}, 1, 0xFF000000u},
                        {true, {255, 0, 255}, 3, 0xFFFF00FFu},
                        {true, {0, 0, 0}, 3, 0xFF000000u},
                        {true, {256, -1, 300.7f}, 3, 0xFF00FF2Cu}};
  for (const Case& c : cases) {
    std::uint32_t flags = 0, key = 0;
    VGK::BitmapTextureFlags(c.Holes, c.Colour, flags, key);
    EXPECT_EQ(flags, c.Flags);
    EXPECT_EQ(key, c.Key) << std::hex << key;
  }
}

// A viewer whose cache already holds the picture (one reference is the test's).
class BitmapLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    project.SetResourcePath("Daten");
    project.SetProjectFilePath("FrontEnd\\");
    bitmap = new VGK::CQ_Bitmap();
    bitmap->SetName("B");
    bitmap->SetParent(&project);
    bitmap->SetPath("bild.tga");
    project.Objects["B"] = bitmap;
    picture = new VGK::CDX8MultiTexture();
    picture->Owner = &viewer;
    viewer.TextureCache[VGK::TextureCacheKey("FrontEnd\\Daten\\bild.tga", 1, 0xFF000000u)] = picture;
    VGK::SetResourceViewer(&viewer);
  }
  void TearDown() override { VGK::SetResourceViewer(nullptr); }
  VGK::CD3DViewer viewer;
  VGK::CQ_Project project;
  VGK::CQ_Bitmap* bitmap = nullptr;
  VGK::CDX8MultiTexture* picture = nullptr;
};

TEST_F(BitmapLoading, LoadUnloadReloadHoldOneReference) {
  EXPECT_TRUE(bitmap->Load());
  EXPECT_TRUE(bitmap->IsLoaded());
  EXPECT_EQ(bitmap->GetTextureObject(), picture);
  EXPECT_EQ(picture->RefCount, 2);
  EXPECT_TRUE(bitmap->Load());  // loaded: nothing more
  EXPECT_EQ(picture->RefCount, 2);
  EXPECT_TRUE(bitmap->Unload());
  EXPECT_FALSE(bitmap->IsLoaded());
  EXPECT_EQ(picture->RefCount, 1);
  EXPECT_FALSE(bitmap->Unload());  // nothing loaded
  EXPECT_TRUE(bitmap->Load());     // the unload asked for a reload
  EXPECT_EQ(picture->RefCount, 2);
  // A copy shares the picture and holds its own reference: unloading both
  // gives back two references, never one twice.
  std::unique_ptr<VGK::CQ_Bitmap> copy(bitmap->Clone());
  EXPECT_EQ(copy->GetTextureObject(), picture);
  EXPECT_EQ(picture->RefCount, 3);
  EXPECT_TRUE(copy->Unload());
  EXPECT_TRUE(bitmap->Unload());
  EXPECT_EQ(picture->RefCount, 1);
  EXPECT_EQ(viewer.TextureCache.size(), 1u);
}

TEST_F(BitmapLoading, AFailedLoadIsReportedAndTriedOnce) {
  bitmap->SetPath("fehlt.tga");
  EXPECT_FALSE(bitmap->Load());
  EXPECT_EQ(bitmap->GetLoadTries(), 1);
  EXPECT_FALSE(bitmap->Load());
  EXPECT_EQ(bitmap->GetLoadTries(), 1);
  EXPECT_FALSE(bitmap->IsLoaded());
  bitmap->Reset();  // only a reset or an unload allows another try
  EXPECT_EQ(bitmap->GetLoadTries(), 0);
}

TEST_F(BitmapLoading, LoadCommandInTheTextLoadsWhileReading) {
  VGK::CQ_Project text;
  text.SetResourcePath("Daten");
  text.SetProjectFilePath("FrontEnd\\");
  ASSERT_TRUE(projtest::Load(text, "Project P { Bitmap C { Pfad( \"bild.tga\" ); Load(); } }"));
  // The reader resets the project first, so the folder is the text's own
  // (none here): the command asked the cache for "bild.tga".
  auto* c = dynamic_cast<VGK::CQ_Bitmap*>(text.FindObject("C"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetLoadTries(), 1);
  EXPECT_EQ(c->GetPath(), "bild.tga");
}

TEST(FontResource, CopiesShareTheFontUntilTheLastUnload) {
  VGK::CD3DViewer viewer;
  VGK::SetResourceViewer(&viewer);
  viewer.FontList.push_back(std::make_unique<VGK::CDX8Font>());
  VGK::CDX8Font* font = viewer.FontList.back().get();
  VGK::CQ_Font resource;
  resource.SetFontObject(font);
  resource.SetLoaded(true);
  std::unique_ptr<VGK::CQ_Font> copy(resource.Clone());
  EXPECT_EQ(font->RefCount, 2);
  EXPECT_TRUE(resource.Unload());
  EXPECT_EQ(viewer.FontList.size(), 1u);
  EXPECT_TRUE(resource.WantsReload());
  EXPECT_TRUE(copy->Unload());
  EXPECT_TRUE(viewer.FontList.empty());
  EXPECT_FALSE(copy->Unload());
  VGK::SetResourceViewer(nullptr);
  // A new font writes its scaling; a reset one does not.
  std::ostringstream fresh, reset;
  VGK::CQ_Font().WriteProperties(fresh, 0);
  VGK::CQ_Font r;
  r.Reset();
  r.WriteProperties(reset, 0);
  EXPECT_NE(fresh.str().find("BuchstabenSkalierung( 100, 100, 100 );"), std::string::npos);
  EXPECT_EQ(reset.str().find("BuchstabenSkalierung"), std::string::npos);
}

TEST(SoundResource, WithoutASoundSystemNothingLoads) {
  VGK::CQ_Sound sound;
  sound.SetPath("fehlt.wav");
  EXPECT_FALSE(sound.Load());
  EXPECT_FALSE(sound.Play());
  EXPECT_TRUE(sound.Stop());
  EXPECT_TRUE(sound.Unload());  // nothing loaded: true
}

std::string gPlayed;
bool RecordPlay(const char* file) {
  gPlayed = file;
  return file[0] != 0;
}
bool RecordStop() {
  gPlayed = "stopped";
  return true;
}

TEST(VideoResource, PlaysItsFullPathOverTheWindow) {
  VGK::SetFullWindowVideoHooks(&RecordPlay, &RecordStop);
  VGK::CQ_Project project;
  project.SetResourcePath("Daten");
  project.SetProjectFilePath("FrontEnd\\");
  VGK::CQ_Video video;
  video.SetParent(&project);
  video.SetPath("Videos\\intro.avi");
  EXPECT_TRUE(video.Play());
  EXPECT_EQ(gPlayed, "FrontEnd\\Daten\\Videos\\intro.avi");
  EXPECT_TRUE(video.Stop());
  EXPECT_EQ(gPlayed, "stopped");
  EXPECT_FALSE(video.Unload());
  VGK::SetFullWindowVideoHooks(nullptr, nullptr);
}

}  // namespace
