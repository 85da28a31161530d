// Reading a fuzzer's byte string as small choices followed by a text.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // The next byte (0 once the input is used up).
    uint8_t byte()
    {
        if (used_ == size_)
            return 0;
        return data_[used_++];
    }

    // The rest of the input as UTF-8 text; invalid sequences become U+FFFD.
    QString restAsText()
    {
        const auto* begin = reinterpret_cast<const char*>(data_ + used_);
        const int length = static_cast<int>(size_ - used_);
        used_ = size_;
        return QString::fromUtf8(begin, length);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t used_ = 0;
};

// Qt's warning channel would flood the fuzzer's output; the targets check
// behaviour, not messages.
void silenceQtMessages();
