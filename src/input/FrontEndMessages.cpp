/*
 * Appends front-end messages to the shared queue in arrival order; PostFrontEndEvent builds a
 * fixed logic message first.
 */
#include "input/FrontEndMessages.h"

std::vector<FrontEndMessage> FrontEndMessageQueue;

void PostFrontEndEvent() {
  FrontEndMessage m;
  m.idPrim = VGK::EventCode{VGK::kEventLogic, VGK::kEventEngineMuckt, VGK::kEventStateNone};
  PostFrontEndMessage(m);
}

void PostFrontEndMessage(const FrontEndMessage& message) { FrontEndMessageQueue.push_back(message); }
