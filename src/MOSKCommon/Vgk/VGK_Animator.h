// Linear animations of element values: an animator moves one field of an
// element from the value it had when the animation started to a target
// value in equal steps of the frame time. The processor owns the running
// animators, keyed by the address of the field, so a new animation of a
// field replaces the one running on it.
#pragma once

#include "MOSKCommon/Vgk/VGK_Element.h"

#include <cstdint>

namespace VGK {

class IAnimator {
 public:
  virtual ~IAnimator() = default;
  // Advances the animation by the frame time in seconds; false when it has
  // finished (the field then holds the exact end value).
  virtual bool Update(float& seconds) = 0;
  virtual float GetElapsed() const { return 0.0f; }
  virtual bool IsFinished() const { return false; }
  // A value <= 0 (or one that is not a number) sets 1 second.
  virtual void SetDuration(float) {}
  // The address of the animated field.
  virtual const void* GetTarget() const { return nullptr; }
  // The element whose field is animated: its deletion removes the animator.
  const CQ_Element* Owner = nullptr;
};

namespace anim {

inline float ValidDuration(float d) { return (d > 0.0f && d < 3.0e38f) ? d : 1.0f; }

template <typename T>
class exclusive_linear_animator;

template <>
class exclusive_linear_animator<ElementTriple> : public IAnimator {
 public:
  exclusive_linear_animator(ElementTriple* target, const ElementTriple& value, float duration, bool relative)
      : Target(target), Duration(ValidDuration(duration)), Start(*target) {
    End = relative ? ElementTriple{Start.X + value.X, Start.Y + value.Y, Start.Z + value.Z} : value;
  }
  bool Update(float& seconds) override {
    Elapsed += seconds;
    const float k = 1.0f / Duration;
    Target->X = Start.X + ((End.X - Start.X) * k) * Elapsed;
    Target->Y = Start.Y + ((End.Y - Start.Y) * k) * Elapsed;
    Target->Z = Start.Z + ((End.Z - Start.Z) * k) * Elapsed;
    if (Elapsed < Duration) return true;
    *Target = End;
    return false;
  }
  float GetElapsed() const override { return Elapsed; }
  bool IsFinished() const override { return Elapsed >= Duration; }
  void SetDuration(float d) override { Duration = ValidDuration(d); }
  const void* GetTarget() const override { return Target; }
  const ElementTriple& GetEnd() const { return End; }

 private:
  ElementTriple* Target;
  float Elapsed = 0.0f;
  float Duration;
  ElementTriple Start;
  ElementTriple End;
};

template <>
class exclusive_linear_animator<int> : public IAnimator {
 public:
  exclusive_linear_animator(int* target, int value, float duration, bool relative)
      : Target(target), Duration(ValidDuration(duration)), Start(*target) {
    // Done in 64 bits: a relative value must not overflow the int.
    const long long end = relative ? static_cast<long long>(Start) + value : value;
    End = static_cast<int>(end < INT32_MIN ? INT32_MIN : (end > INT32_MAX ? INT32_MAX : end));
  }
  bool Update(float& seconds) override {
    Elapsed += seconds;
    const double v = (static_cast<double>(End) - Start) / Duration * Elapsed + Start;
    // Truncation toward zero, kept inside the int's range.
    *Target = static_cast<int>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
    if (Elapsed < Duration) return true;
    *Target = End;
    return false;
  }
  float GetElapsed() const override { return Elapsed; }
  bool IsFinished() const override { return Elapsed >= Duration; }
  void SetDuration(float d) override { Duration = ValidDuration(d); }
  const void* GetTarget() const override { return Target; }
  int GetEnd() const { return End; }

 private:
  int* Target;
  float Elapsed = 0.0f;
  float Duration;
  int Start;
  int End;
};

}  // namespace anim

}  // namespace VGK
