/*
 * Every engine call has an empty body: it returns at once and changes nothing.
 */
#include "program/SkinEngine.h"

void SkinEngine::Attach(QWidget*) {}

void SkinEngine::AttachSlider(QWidget*) {}

void SkinEngine::Shutdown() {}
