/*
 * Exercises LXmlFileWriter, which builds a document in memory and replaces the target file only
 * when it saves: on Flush, Close or destruction. WriteStartElement enters a new element and
 * WriteEndElement leaves it, so the calls work on a stack of open elements, which a Flush cuts
 * back to the root. Tests compare the saved bytes, read them back with LXmlFileReader or hand them
 * to xmllint. Those that change the user, a resource limit or the current folder run in a forked
 * child, which reports its result as an exit code.
 */
#include "Utility/FileLogHook.h"
#include "Utility/LXmlFileReader.h"
#include "Utility/LXmlFileWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <grp.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <typeinfo>
#include <unistd.h>
#include <vector>

#include "Utility/testing/FileTestSupport.h"

using namespace Varnis;
using namespace FileTest;

namespace {

// The independent judge of well-formedness.
bool XmllintAccepts(const std::string& path)
{
    // The path is put between single quotes, so it must not contain one itself. Only exit code 0
    // counts, which means that a machine without xmllint fails these checks too.
    return std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()) == 0;
}

// 0 when body threw exactly Expected with text.
template <class Expected>
int ThrowCode(const std::function<void()>& call, const char* text)
{
    // Returns numbers instead of using test macros because it runs in the child, whose recorded
    // failures the parent would not see: 10 for no exception, 11 for another class, 12 for another
    // text. Comparing typeid also turns down classes derived from Expected.
    try {
        call();
        return 10;
    } catch (const std::exception& e) {
        if (typeid(e) != typeid(Expected)) return 11;
        if (std::strcmp(e.what(), text) != 0) return 12;
    }
    return 0;
}

// Runs body in a child process and returns its result (-1 when it died).
// Root ignores permission bits, so a root parent hands folder to nobody and
// the child drops to that user.
int InChild(const std::string& folder, const std::function<int()>& body)
{
    const bool root = ::geteuid() == 0;
    if (root && ::chown(folder.c_str(), 65534, 65534) != 0) return -2;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(100);
        }
        // 99 remains when body throws. The child ends through _exit, which runs no destructors, so
        // the parent's TempDir is not cleaned up from here.
        int result = 99;
        try {
            result = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        } catch (...) { }
        ::_exit(result);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit status keeps only 8 bits, so body must return values from 0 to 255. The parent's own
    // -1 and -2 can therefore not be confused with them.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The log hook is a plain function that cannot carry state, so the line goes into a global. Each
// call overwrites the one before, and a value set in the child stays in the child.
std::string g_logged;
void CaptureLog(const LString& line)
{
    g_logged = Utf16ToUtf8(line.str());
}

} // namespace

TEST(XmlFileWriter, WritesOneDeclarationUtf8AndNoIndentation)
{
    TempDir dir;
    const std::string file = dir.path() + "/project.xml";
    {
        LXmlFileWriter writer(L(file));
        writer.WriteStartElement(u"Project").WriteAttributeString(u"version", u"1");
        // WriteEndElement closes each Item before the next begins, which makes them siblings under
        // Project.
        for (const char* name : {"first", "second"}) {
            writer.WriteStartElement(u"Item").WriteAttributeString(u"name", L(name)).WriteEndElement();
        }
        writer.WriteEndElement();
        writer.Close();
    }
    EXPECT_EQ(ReadFile(file),
              "<?xml version=\"1.0\"?>\n"
              "<Project version=\"1\"><Item name=\"first\"/><Item name=\"second\"/>"
              "</Project>\n");
    EXPECT_TRUE(XmllintAccepts(file));
}

TEST(XmlFileWriter, ValuesSurviveTheRoundTrip)
{
    TempDir dir;
    const std::string file = dir.path() + "/values.xml";
    // Values that are easily damaged on the way: the empty string, markup characters, white space
    // that a parser turns into spaces unless it is written as references, outer spaces, and
    // characters of two, three and four UTF-8 bytes.
    const std::vector<std::string> values = {"",
                                             "<&>\"'",
                                             "tab\tline\r\nend",
                                             "  spaced  ",
                                             "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
                                             "/home/u/Videos/a b.mpg"};
    {
        LXmlFileWriter writer(L(file));
        writer.WriteStartElement(u"r");
        for (const auto& value : values) {
            writer.WriteStartElement(u"v").WriteAttributeString(u"x", L(value));
            writer.WriteString(L("text " + value)).WriteEndElement();
        }
    } // the destructor saves
    EXPECT_TRUE(XmllintAccepts(file));
    const std::string bytes = ReadFile(file);
    EXPECT_NE(bytes.find("\xc3\xa9\xe2\x82\xac"), std::string::npos); // UTF-8, not references

    LXmlFileReader reader(L(file));
    ASSERT_TRUE(reader.ReadStartElement(u"r"));
    ASSERT_TRUE(reader.ReadStartElement(u"v"));
    for (std::size_t i = 0; i < values.size(); ++i) {
        LString read;
        EXPECT_TRUE(reader.ReadAttributeString(u"x", read));
        EXPECT_EQ(Utf16ToUtf8(read.str()), values[i]);
        // The step must succeed after every value but the last, so the file holds exactly as many
        // v elements as were written.
        EXPECT_EQ(reader.MoveToNextElement(), i + 1 < values.size());
    }
}

TEST(XmlFileWriter, FlushClosesInnerElementsAndWritingGoesOnInTheRoot)
{
    TempDir dir;
    const std::string file = dir.path() + "/flush.xml";
    LXmlFileWriter writer(L(file));
    writer.WriteStartElement(u"root").WriteStartElement(u"child").WriteStartElement(u"grand");
    // Saves while three elements are open. Afterwards root is the current element, as the next
    // element shows by landing beside child and not inside grand.
    writer.Flush();
    EXPECT_EQ(ReadFile(file), "<?xml version=\"1.0\"?>\n<root><child><grand/></child></root>\n");
    // Writing an attribute a second time replaces its value, so a="2" is what gets saved.
    writer.WriteStartElement(u"second").WriteAttributeString(u"a", u"1").WriteAttributeString(u"a", u"2");
    writer.Flush();
    // The second Flush has closed second as well, so this attribute belongs to root.
    writer.WriteAttributeString(u"r", u"on root");
    writer.Close();
    EXPECT_EQ(ReadFile(file),
              "<?xml version=\"1.0\"?>\n"
              "<root r=\"on root\"><child><grand/></child><second a=\"2\"/></root>\n");
    EXPECT_TRUE(XmllintAccepts(file));
}

TEST(XmlFileWriter, DocumentRulesAndMisuse)
{
    TempDir dir;
    const std::string file = dir.path() + "/rules.xml";
    LXmlFileWriter writer(L(file));
    // With a document but no open element, attributes and end calls are illegal states, while
    // loose text is a write error.
    ExpectThrow<IllegalStateException>([&] { writer.WriteAttributeString(u"a", u"1"); },
                                       "MsXmlFileWriter::WriteAttributeString");
    ExpectThrow<IllegalStateException>([&] { writer.WriteEndElement(); }, "MsXmlFileWriter::popCurrentNode");
    ExpectThrow<FileWriteErrorException>([&] { writer.WriteString(u"loose"); }, "MsXmlFileWriter::appendElement");
    writer.WriteStartElement(u"only").WriteEndElement();
    // An XML document has just one root, and only has been closed already.
    ExpectThrow<FileWriteErrorException>([&] { writer.WriteStartElement(u"second"); },
                                         "MsXmlFileWriter::appendElement");
    // The refused start entered nothing, so there is still no element to leave.
    ExpectThrow<IllegalStateException>([&] { writer.WriteEndElement(); }, "MsXmlFileWriter::popCurrentNode");

    ILWriter& base = writer;
    EXPECT_EQ(base.GetXmlFileWriter(), &writer);
    writer.Close();
    // None of the refused calls left a trace in the saved document.
    EXPECT_EQ(ReadFile(file), "<?xml version=\"1.0\"?>\n<only/>\n");

    // Text and names that no XML file can carry are refused, not dropped.
    writer.Open();
    writer.WriteStartElement(u"r");
    // A space cannot be part of an element name, and an empty name is no name either.
    ExpectThrow<FileWriteErrorException>([&] { writer.WriteStartElement(u"a b"); }, "MsXmlFileWriter::createElement");
    ExpectThrow<FileWriteErrorException>([&] { writer.WriteStartElement(u""); }, "MsXmlFileWriter::createElement");
    // U+0007 is a control character that XML 1.0 does not allow, not even as a reference.
    ExpectThrow<FileWriteErrorException>([&] { writer.WriteString(u"bell\u0007"); }, "MsXmlFileWriter::createText");
    // 0xDC80 is the second half of a surrogate pair without its first half, so it cannot be
    // converted to UTF-8. A bad attribute name, such as one that starts with a digit, raises the
    // same class.
    ExpectThrow<OutOfMemoryException>([&] { writer.WriteAttributeString(u"p", std::u16string(1, char16_t(0xDC80))); },
                                      "MsXmlFileWriter::WriteAttributeString");
    ExpectThrow<OutOfMemoryException>([&] { writer.WriteAttributeString(u"1x", u"v"); },
                                      "MsXmlFileWriter::WriteAttributeString");
    // The wide overload adds text to the current element, while the overload with a byte count
    // adds nothing. That the text lands in r shows that the refusals above left r open.
    base.Write(u"text").Write("ignored", 7);
    writer.Close();
    EXPECT_EQ(ReadFile(file), "<?xml version=\"1.0\"?>\n<r>text</r>\n");
    EXPECT_TRUE(XmllintAccepts(file));
}

TEST(XmlFileWriter, WithoutDocumentEverythingIsIllegal)
{
    TempDir dir;
    {
        LXmlFileWriter writer;
        ExpectThrow<IllegalStateException>([&] { writer.WriteStartElement(u"a"); }, "MsXmlFileWriter::createElement");
        ExpectThrow<IllegalStateException>([&] { writer.WriteString(u"a"); }, "MsXmlFileWriter::createText");
        ExpectThrow<IllegalStateException>([&] { writer.WriteAttributeString(u"a", u"b"); },
                                           "MsXmlFileWriter::WriteAttributeString");
        ExpectThrow<IllegalStateException>([&] { writer.Flush(); }, "MsXmlFileWriter::save");
        // Close saves first, so without a document it reports the failure from save just as Flush
        // does.
        ExpectThrow<IllegalStateException>([&] { writer.Close(); }, "MsXmlFileWriter::save");
    } // destroying it throws nothing

    // A document closed with elements open leaves its root on the stack.
    LXmlFileWriter writer(L(dir.path() + "/closed.xml"));
    writer.WriteStartElement(u"r").WriteStartElement(u"s");
    writer.Close();
    // The root is still on the stack, but the document is closed, so writing to it is refused.
    ExpectThrow<IllegalStateException>([&] { writer.WriteAttributeString(u"a", u"b"); },
                                       "MsXmlFileWriter::WriteAttributeString");
    // Takes the remaining root off the stack; the call after it finds the stack empty.
    writer.WriteEndElement();
    ExpectThrow<IllegalStateException>([&] { writer.WriteEndElement(); }, "MsXmlFileWriter::popCurrentNode");
}

TEST(XmlFileWriter, OpeningChecksTheTargetAndTouchesNothing)
{
    TempDir dir;
    ExpectThrow<FileOpenErrorException>([&] { LXmlFileWriter w(L(dir.path() + "/no/such.xml")); },
                                        "MsXmlFileWriter::checkWritable");
    // Open() with no path remembered: no folder, no document to lose later.
    ExpectThrow<FileOpenErrorException>(
        [&] {
            LXmlFileWriter w;
            w.Open();
        },
        "MsXmlFileWriter::checkWritable");
    ExpectThrow<FileOpenErrorException>([&] { LXmlFileWriter w(LString(u"")); }, "MsXmlFileWriter::checkWritable");
    const std::string locked = dir.path() + "/locked.xml";
    WriteFile(locked, "locked");
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    ExpectThrow<FileErrorException>([&] { LXmlFileWriter w(L(locked)); }, "MsXmlFileWriter::checkWritable");
    EXPECT_EQ(ReadFile(locked), "locked");

    const std::string file = dir.path() + "/kept.xml";
    WriteFile(file, "previous");
    // Held by a pointer so that capturing can end before the later steps, which may log lines of
    // their own.
    std::unique_ptr<LogCapture> log(new LogCapture);
    LXmlFileWriter writer(L(file));
    writer.WriteStartElement(u"r");
    EXPECT_EQ(ReadFile(file), "previous"); // untouched until the first save
    // The two entries are locked.xml and kept.xml.
    EXPECT_EQ(EntriesIn(dir.path()), 2u); // no probe left behind
    // Had it been left (the program killed at that moment), its name would
    // pass for no document: hidden, and not ".xml".
    const auto lines = log->Lines();
    log.reset();
    // The one line is the removal of the probe file with which the constructor tests that the
    // folder can be written.
    ASSERT_EQ(lines.size(), 1u);
    const std::string probe = "Delete file succeeded. (" + dir.path() + "/.LXmlFileWriter";
    EXPECT_EQ(lines[0].compare(0, probe.size(), probe), 0) << lines[0];
    // The ending ".probe)" plus the newline is 8 characters long.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 8), ".probe)\n") << lines[0];

    // A file made read-only after opening is not replaced either.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    ExpectThrow<FileErrorException>([&] { writer.Flush(); }, "LXmlFileWriter::save");
    EXPECT_EQ(ReadFile(file), "previous");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    // The failed save has not cost the document: once the file may be written again, the same
    // writer saves it.
    writer.Flush();
    EXPECT_EQ(ReadFile(file), "<?xml version=\"1.0\"?>\n<r/>\n");
    EXPECT_EQ(EntriesIn(dir.path()), 2u);
}

TEST(XmlFileWriter, FailedSaveInReadOnlyFolderKeepsTheOldFileAndIsLogged)
{
    TempDir dir(TempDir::Public);
    const std::string file = dir.path() + "/project.xml";
    WriteFile(file, "old project");
    const int result = InChild(dir.path(), [&] {
        auto writer = std::make_unique<LXmlFileWriter>(L(file));
        writer->WriteStartElement(u"r");
        // The folder is locked only after the writer has opened, so the check on opening passes
        // and the save is what fails.
        if (::chmod(dir.path().c_str(), 0555) != 0) return 20;
        if (int code = ThrowCode<FileErrorException>([&] { writer->Flush(); }, "LXmlFileWriter::save")) {
            return code;
        }
        if (int code = ThrowCode<FileErrorException>([&] { LXmlFileWriter other(L(dir.path() + "/new.xml")); },
                                                     "LFile::LFile")) {
            // Adding 30 keeps a failure of this second check (40 to 42) apart from one of the
            // first (10 to 12).
            return 30 + code;
        }
        SetFileLogHook(&CaptureLog);
        // The destructor tries to save once more, fails again and has to log the cause instead of
        // throwing.
        writer.reset(); // must not throw
        const std::string expected = "Save to '" + file + "' failed. cause : LXmlFileWriter::save";
        return g_logged == expected ? 0 : 21;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(file), "old project");
    // Only project.xml is there: neither the failed saves nor the failed opening left another file
    // behind.
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(XmlFileWriter, FailedWriteKeepsTheOldFile)
{
    TempDir dir(TempDir::Public);
    const std::string file = dir.path() + "/project.xml";
    WriteFile(file, "old project");
    const int result = InChild(dir.path(), [&] {
        // Files may grow to 64 bytes only: the write fails part-way, and is
        // reported as a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        // The 200 characters of the attribute alone exceed this limit. By default the signal
        // SIGXFSZ would end the process; since it is ignored, the write returns an error that the
        // writer can report. The limit holds for the child only.
        const rlimit limit{64, 64};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 20;
        LXmlFileWriter writer(L(file));
        writer.WriteStartElement(u"r").WriteAttributeString(u"long", LString(std::u16string(200, u'x')));
        return ThrowCode<DiskFullException>([&] { writer.Close(); }, "LXmlFileWriter::save");
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(file), "old project");
    // The partly written output is gone too, leaving just the old file.
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(XmlFileWriter, BareFileNameIsWrittenInTheCurrentFolder)
{
    TempDir dir(TempDir::Public);
    const int result = InChild(dir.path(), [&] {
        // The current folder belongs to the whole process, so it is changed in the child and the
        // other tests keep theirs.
        if (::chdir(dir.path().c_str()) != 0) return 20;
        LXmlFileWriter writer(u"bare.xml");
        writer.WriteStartElement(u"r");
        writer.Close();
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(dir.path() + "/bare.xml"), "<?xml version=\"1.0\"?>\n<r/>\n");
}
