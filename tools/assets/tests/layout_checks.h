// Checks shared by the synthetic and the real manual: what a laid-out body must satisfy.
#pragma once

#include "manual_document.h"

// Every block is laid out; no heading is the last thing on its page; chapters begin in the upper part of a
// page; the recorded page of each heading is where it is drawn.
void expectPagedByTheRules(const kavrel::assets::ManualBody& body);
