#pragma once

#include <QString>

namespace Tools {
// A text that no other call in this process, or any other, returns.
QString createUniqueID();
}
