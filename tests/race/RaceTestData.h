// A small front-end data set with the engine link table (3), the options
// (64) and the language cell (121), installed as the option data set, and
// controller ports that tests plug in and pull.
#pragma once
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"

#include <gtest/gtest.h>

#include <string>

class RaceDataFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::pair<int, std::vector<int>> tables[] = {{3, {1, 2, 4}}, {64, {1, 2, 3, 6}}, {121, {1}}};
    for (const auto& [id, columns] : tables) {
      VGK::CQ_NDTabelle& t = VGK::TableMapAt(data_, id);
      t.TableId = id;
      for (int c : columns) VGK::ColumnMapAt(t, c).Id = c;
      t.SetRowCount(30);
    }
    SetOptionDataSet(&data_);
    FrontEndMessageQueue.clear();
    UnplugAll();
  }
  void TearDown() override {
    UnplugAll();
    SetOptionDataSet(nullptr);
    FrontEndMessageQueue.clear();
  }
  // A port with a device: the device pointer is never called by the race.
  static void Plug(int p, const char* name) {
    static int token;
    PortInfos[p].Device = reinterpret_cast<IDirectInputDevice8A*>(&token);
    std::snprintf(PortInfos[p].Instance.tszProductName, sizeof PortInfos[p].Instance.tszProductName, "%s", name);
    PresentPorts[p].Info = &PortInfos[p];
    PortControls[p].Active = 1;
  }
  static void UnplugAll() {
    for (int p = 0; p < kControllerPorts; ++p) {
      PortInfos[p].Device = nullptr;
      PortInfos[p].Rumble = PortInfos[p].Force = 0.0f;
      PresentPorts[p] = PresentPortEntry{};
      PortControls[p] = PortControlsRecord{};
    }
    ActivePort = RequestedPort = -1;
  }
  std::string Text(int t, int r, int c) {
    const VGK::CNDVariant& v = VGK::GetCell(data_, t, r, c);
    return VGK::IsTextType(v.Type) && v.Payload.Text ? v.Payload.Text : std::string();
  }
  int Int(int t, int r, int c) { return VGK::GetCellInt(data_, t, r, c); }
  void SetInt(int t, int r, int c, int v) { ASSERT_TRUE(VGK::SetCellInt(data_, t, r, c, v)); }
  int Events() const { return static_cast<int>(FrontEndMessageQueue.size()); }

  VGK::CQ_NDDataSet data_;
};
