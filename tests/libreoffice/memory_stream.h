// An office input stream over bytes in memory (XInputStream and XSeekable),
// as LibreOffice hands one to a detection or a filter. It can be told to
// fail (every read then throws an IOException, as a stream over a broken
// medium does) or to deliver at most `piece` bytes a read.
#pragma once

#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/io/XInputStream.hpp>
#include <com/sun/star/io/XSeekable.hpp>
#include <cppuhelper/implbase2.hxx>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vw::test {

class MemoryStream final
    : public cppu::WeakImplHelper2<css::io::XInputStream, css::io::XSeekable> {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes, bool failing = false, size_t piece = SIZE_MAX)
        : bytes_(std::move(bytes)), failing_(failing), piece_(piece) {}

    sal_Int32 SAL_CALL readBytes(css::uno::Sequence<sal_Int8> &data, sal_Int32 count) override {
        if (failing_)
            throw css::io::IOException("the medium is broken");
        if (count < 0)
            throw css::io::IOException("negative count");
        size_t have = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
        auto n = static_cast<sal_Int32>(std::min({have, static_cast<size_t>(count), piece_}));
        data.realloc(n);
        if (n > 0)
            std::memcpy(data.getArray(), bytes_.data() + position_, static_cast<size_t>(n));
        position_ += static_cast<size_t>(n);
        return n;
    }
    sal_Int32 SAL_CALL readSomeBytes(css::uno::Sequence<sal_Int8> &data, sal_Int32 count) override {
        return readBytes(data, count);
    }
    void SAL_CALL skipBytes(sal_Int32 count) override { position_ += static_cast<size_t>(std::max(count, 0)); }
    sal_Int32 SAL_CALL available() override {
        return static_cast<sal_Int32>(position_ < bytes_.size() ? bytes_.size() - position_ : 0);
    }
    void SAL_CALL closeInput() override {}

    void SAL_CALL seek(sal_Int64 location) override {
        if (location < 0 || static_cast<uint64_t>(location) > bytes_.size())
            throw css::lang::IllegalArgumentException();
        position_ = static_cast<size_t>(location);
    }
    sal_Int64 SAL_CALL getPosition() override { return static_cast<sal_Int64>(position_); }
    sal_Int64 SAL_CALL getLength() override { return static_cast<sal_Int64>(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
    bool failing_;
    size_t piece_;
    size_t position_ = 0;
};

}  // namespace vw::test
