/*
 * Follows references through marshal records: marshalling writes a record to a stream and holds a
 * reference for it, and unmarshalling in the same process gives back the object itself. The
 * Marshal fixture compares the number of outstanding records before and after each test, so a test
 * has to use up or release what it marshals. The remaining tests cover the memory stream's
 * positions and the error object kept for each thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Com/ErrorInfo.h"
#include "Com/Stream.h"
#include "TestObjects.h"

using namespace ComTest;
using Discaro::Com::Ptr;

class Marshal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Discaro::Com::CreateObject<Counter>(nullptr, IID_ICounter, counter.OutVoid()), S_OK);
        // A baseline rather than zero, so records left by anything earlier do not fail this test.
        records = Discaro::Com::Testing::OutstandingMarshalRecords();
    }
    void TearDown() override { EXPECT_EQ(Discaro::Com::Testing::OutstandingMarshalRecords(), records); }

    Ptr<ICounter> counter;
    long records = 0;
};

TEST_F(Marshal, HandOverToAnotherThreadIsTheObjectItself)
{
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICounter, counter.Get(), &stream), S_OK);
    EXPECT_EQ(RefCount(counter.Get()), 2u) << "the record holds one reference";
    ICounter* received = nullptr;
    HRESULT hr = E_FAIL;
    // The thread takes over the stream along with the record. Joining before hr and received are
    // read keeps the two threads from touching them at once.
    std::thread([&] {
        hr = CoGetInterfaceAndReleaseStream(stream, IID_ICounter, reinterpret_cast<void**>(&received));
    }).join();
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(received, counter.Get()) << "calls go straight to the object, on the caller's thread";
    EXPECT_EQ(RefCount(counter.Get()), 2u) << "the record's reference passed to the receiver";
    // Gives back the reference that came with the pointer, leaving the fixture's own.
    received->Release();
}

TEST_F(Marshal, TableStrongRecordServesUntilReleased)
{
    Ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()), S_OK);
    ASSERT_EQ(
        CoMarshalInterface(stream.Get(), IID_ICounter, counter.Get(), MSHCTX_INPROC, nullptr, MSHLFLAGS_TABLESTRONG),
        S_OK);
    const LARGE_INTEGER start{};
    // Reading moves the stream position, so each round seeks back to the record. It serves twice,
    // and for an interface other than the one marshalled.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
        Ptr<IOther> other;
        ASSERT_EQ(CoUnmarshalInterface(stream.Get(), IID_IOther, other.OutVoid()), S_OK);
        EXPECT_EQ(other->Answer(), 42);
    }
    // One reference is the fixture's and one the record's; those handed out in the loop are
    // already released.
    EXPECT_EQ(RefCount(counter.Get()), 2u);
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(CoReleaseMarshalData(stream.Get()), S_OK);
    EXPECT_EQ(RefCount(counter.Get()), 1u);
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    Ptr<ICounter> late;
    // The bytes are still in the stream, but the record they refer to is gone, so they no longer
    // lead to the object.
    EXPECT_EQ(CoUnmarshalInterface(stream.Get(), IID_ICounter, late.OutVoid()), CO_E_OBJNOTCONNECTED);
}

TEST_F(Marshal, FailuresLeaveNoReferenceBehind)
{
    // An interface the object lacks is refused when marshalling.
    IStream* stream = nullptr;
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IClassFactory, counter.Get(), &stream), E_NOINTERFACE);
    EXPECT_EQ(stream, nullptr);
    // A normal record is used up once.
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICounter, counter.Get(), &stream), S_OK);
    // The next call releases the stream, so keep needs a reference of its own for the same bytes
    // to be read a second time.
    Ptr<IStream> keep(stream, true);
    Ptr<ICounter> first;
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_ICounter, first.OutVoid()), S_OK);
    const LARGE_INTEGER start{};
    keep->Seek(start, STREAM_SEEK_SET, nullptr);
    Ptr<ICounter> second;
    EXPECT_EQ(CoUnmarshalInterface(keep.Get(), IID_ICounter, second.OutVoid()), CO_E_OBJNOTCONNECTED);
    // A stream holding anything else is no record.
    Ptr<IStream> junk;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, junk.Out()), S_OK);
    const char bytes[] = "0123456789abcdef";
    junk->Write(bytes, sizeof bytes, nullptr);
    junk->Seek(start, STREAM_SEEK_SET, nullptr);
    // Foreign bytes must be recognised before anything is looked up or released; both calls report
    // a read fault.
    EXPECT_EQ(CoUnmarshalInterface(junk.Get(), IID_ICounter, second.OutVoid()), STG_E_READFAULT);
    EXPECT_EQ(CoReleaseMarshalData(junk.Get()), STG_E_READFAULT);
    EXPECT_EQ(RefCount(counter.Get()), 2u); // ours and first
}

TEST(MemoryStream, ReadWriteSeek)
{
    Ptr<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.Out()), S_OK);
    ULONG n = 0;
    ASSERT_EQ(s->Write("abcdef", 6, &n), S_OK);
    LARGE_INTEGER move{};
    // Four back from the end of six bytes is position 2, where "cdef" starts.
    move.QuadPart = -4;
    ULARGE_INTEGER pos{};
    ASSERT_EQ(s->Seek(move, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 2u);
    char buf[8] = {};
    // Eight bytes are asked for and four remain: a short read still delivers them and says so with
    // S_FALSE and the count. The zeroed buffer supplies the terminator for the text comparison.
    EXPECT_EQ(s->Read(buf, 8, &n), S_FALSE);
    EXPECT_EQ(n, 4u);
    EXPECT_STREQ(buf, "cdef");
    move.QuadPart = -1;
    // An absolute position before the start is refused.
    EXPECT_EQ(s->Seek(move, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
}

TEST(ErrorInfo, HandedOverOnceAndKeptPerThread)
{
    Ptr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.Out()), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(u"stage failed"));
    create->SetGUID(CLSID_Counter);
    Ptr<IErrorInfo> info;
    // The object is filled through one interface and published through another, so the second has
    // to be asked for.
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, info.OutVoid()), S_OK);
    ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);

    std::thread([] {
        // Starts non-null to show that the pointer is cleared when the thread has no error object
        // of its own.
        IErrorInfo* none = reinterpret_cast<IErrorInfo*>(1);
        EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
        EXPECT_EQ(none, nullptr);
    }).join();

    Ptr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, got.Out()), S_OK);
    Discaro::Com::Bstr text;
    got->GetDescription(text.Out());
    EXPECT_EQ(text.View(), u"stage failed");
    GUID guid{};
    got->GetGUID(&guid);
    EXPECT_EQ(guid, CLSID_Counter);
    Ptr<IErrorInfo> again;
    EXPECT_EQ(GetErrorInfo(0, again.Out()), S_FALSE) << "taking it clears it";
}
