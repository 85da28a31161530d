// The last host text a node converted and what the conversion gave. A host
// value that did not change is read far more often than it changes: the same
// text again costs a comparison, not a conversion. Plain scalars of up to 16
// bytes without pointers (numbers, Boolean, DateTime, Guid) keep their
// converted bits; other types keep only the outcome and convert again.
//
// Not thread-safe: the owner's lock (mutexCallback) guards it.
#pragma once

#include "server/UaStack.h"

#include <QString>

class ConvertedText {
public:
    // scalarFromText(typeIndex, text, out), reusing the last conversion of
    // the same text.
    UA_StatusCode convert(unsigned short typeIndex, const QString& text, UA_Variant* out);
    // Only whether text converts, and if not, the status.
    UA_StatusCode check(unsigned short typeIndex, const QString& text);

private:
    bool remembers(unsigned short typeIndex, const QString& text) const;
    void remember(unsigned short typeIndex, const QString& text, UA_StatusCode status, const void* scalar);

    QString text_;
    alignas(8) unsigned char scalar_[16] = {};
    UA_StatusCode status_ = UA_STATUSCODE_GOOD;
    unsigned short typeIndex_ = 0;
    bool known_ = false;
    bool holdsScalar_ = false;
};
