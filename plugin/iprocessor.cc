#include "zeb_plugin.h"

// Defined out of line so that the class's constructors, destructor,
// assignment and dispatch table are emitted here and exported.
IProcessor::IProcessor() = default;
IProcessor::IProcessor(const IProcessor&) {}
IProcessor::~IProcessor() = default;
IProcessor& IProcessor::operator=(const IProcessor&) { return *this; }
