/*
 * Defines the shared settings, volume and input records with their header defaults.
 */
#include "system/Config.h"

ConfigSettingsRecord ConfigSettings;
SampleVolumesRecord SampleVolumes;
WindowInputRecord WindowInput;

HWND GameWindow = nullptr;
HINSTANCE GameInstance = nullptr;
char PlayerName[12] = {};
char PlateName[12] = {};
