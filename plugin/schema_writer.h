// The schema document: every registered mode with its fields, their types
// and published attributes. Only reads the registry and the modes.
#ifndef ZEB_PLUGIN_SCHEMA_WRITER_H_
#define ZEB_PLUGIN_SCHEMA_WRITER_H_

#include <cstdint>

#include "plugin/processor.h"

namespace zeb {

// The document's length plus one when it fit below capacity, else its length
// with the buffer holding its first capacity - 1 bytes and a zero byte. A
// null buffer is taken as capacity 0: nothing is written, the length is
// returned.
int32_t WriteSchema(const ModeRegistry& modes, char* buffer, uint64_t capacity);

}  // namespace zeb

#endif  // ZEB_PLUGIN_SCHEMA_WRITER_H_
