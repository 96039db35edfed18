// The crash models left by explosions, drawn by the scenario draw between
// BeginModelDrawing and EndModelDrawing of its first pass.
#pragma once

void DrawCrashModels();
