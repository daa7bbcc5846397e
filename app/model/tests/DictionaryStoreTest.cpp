// The dictionary store: documents byte for byte as laid out, every value kind of both dialects
// read back, lenient reading of what others wrote, refusal of what is too new or malformed.
#include "model/Dictionary.h"
#include "model/TrovemarkDictionary.h"

#include "SameDictionary.h"
#include "SettingsFileText.h"
#include "TestSupport.h"
#include "UnitStrings.h"

#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace model;
namespace store = model::TrovemarkDictionary;

namespace {

// The writer's exact first lines. The expected texts below are built from these, so every byte of
// the prologue is checked.
const QString kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
// The property-list document-type line. ExportXMLString writes it after the declaration, but the
// tree from ExportXML has none, as EmptyDocuments checks.
const QString kPlistType =
    R"(<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)";
// The xmldict document-type line, written when ExportXMLString's second argument is false.
const QString kXmldictType =
    R"(<!DOCTYPE xmldict PUBLIC "-//Vizizerev//DTD XMLDICT 1.1//EN" "http://www.vizizerev.com/DTDs/XMLDictionary-1.1.dtd">)";

// Adds entries by SetValue in list order. The tests rely on that order, because keys are written
// in it and compared by index after reading back.
std::shared_ptr<Dictionary> Dict(std::initializer_list<std::pair<QString, Value>> entries) {
    auto dictionary = std::make_shared<Dictionary>();
    for (const auto &[key, value] : entries) dictionary->SetValue(key, value);
    return dictionary;
}

// Adds values by Add. Items are read back through Item counting from 1, as the collection checks
// below show.
std::shared_ptr<Collection> List(std::initializer_list<Value> values) {
    auto collection = std::make_shared<Collection>();
    for (const Value &value : values) collection->Add(value);
    return collection;
}

// A plist body (inside <dict>) or an xmldict body, as a document.
QString Plist(const QString &body, const QString &version = "version=\"1.0\"") {
    // The version attribute is passed whole, so an empty string leaves it out and any odd value
    // probes the version check.
    return "<?xml version=\"1.0\"?><plist " + version + "><dict>" + body + "</dict></plist>";
}
// Unlike a plist, xmldict has no inner dict element: keys and values sit directly in the root.
QString Xmldict(const QString &body, const QString &version = "version=\"1.1\"") {
    return "<?xml version=\"1.0\"?><xmldict " + version + ">" + body + "</xmldict>";
}

// When LoadXML refuses the text, this records a failure without stopping the test; the dictionary
// is returned either way.
std::shared_ptr<Dictionary> Loaded(const QString &text) {
    auto dictionary = std::make_shared<Dictionary>();
    EXPECT_TRUE(store::LoadXML(dictionary, text)) << text.toStdString();
    return dictionary;
}

}  // namespace

// The property-list form of the default settings must equal kDefaultSettingsText exactly. Any
// change in the writer's spacing, key order or number form fails here.
TEST(DictionaryStore, SettingsFileByteForByte) {
    const auto settings = Dict({{"enabled", true},
                                {"largesize", 1073741824.0},
                                {"largeseconds", 1800.0},
                                {"defaultseconds", 86400.0},
                                {"version", "1.0.2"}});
    EXPECT_EQ(store::ExportXMLString(settings, true), QString(kDefaultSettingsText));
}

// Covers each kind the xmldict dialect writes. An absent value becomes null, 2.6 is written as 3
// because reals are written whole, and the date appears in GMT at offset 0. Bytes and the file's
// path are written as base64 lines indented at the value's depth.
TEST(DictionaryStore, XmldictDocumentByteForByte) {
    framework::Date when;
    when.SetGMTOffset(0);
    when.SetTotalSeconds(3061152000.0);  // 1 January 2001, midnight
    const auto document = Dict({{"absent", Value()},
                                {"count", int32_t{-7}},
                                {"ratio", 2.6},
                                {"when", when},
                                {"text", "  a < b  "},
                                {"nested", Dict({{"inner", List({int32_t{1}, "two"})}})},
                                {"bytes", QByteArray("ABC")},
                                {"file", std::make_shared<framework::FileItem>("/tmp/x")},
                                {"on", true},
                                {"colour", Color{0xFF8000}}});
    EXPECT_EQ(store::ExportXMLString(document, false), kDeclaration + "\n" + kXmldictType + "\n" +
                                                           "<xmldict version=\"1.1\">\n"
                                                           "\t<key>absent</key>\n"
                                                           "\t<null/>\n"
                                                           "\t<key>count</key>\n"
                                                           "\t<integer>-7</integer>\n"
                                                           "\t<key>ratio</key>\n"
                                                           "\t<real>3</real>\n"
                                                           "\t<key>when</key>\n"
                                                           "\t<date>2001-01-01 00:00:00</date>\n"
                                                           "\t<key>text</key>\n"
                                                           "\t<string>  a &lt; b  </string>\n"
                                                           "\t<key>nested</key>\n"
                                                           "\t<dict>\n"
                                                           "\t\t<key>inner</key>\n"
                                                           "\t\t<array>\n"
                                                           "\t\t\t<integer>1</integer>\n"
                                                           "\t\t\t<string>two</string>\n"
                                                           "\t\t</array>\n"
                                                           "\t</dict>\n"
                                                           "\t<key>bytes</key>\n"
                                                           "\t<data>\n"
                                                           "\tQUJD\n"
                                                           "\t</data>\n"
                                                           "\t<key>file</key>\n"
                                                           "\t<file>\n"
                                                           "\tL3RtcC94\n"
                                                           "\t</file>\n"
                                                           "\t<key>on</key>\n"
                                                           "\t<true/>\n"
                                                           "\t<key>colour</key>\n"
                                                           "\t<color>#FF8000</color>\n"
                                                           "</xmldict>\n");
}

// An empty dictionary still yields a complete document with an empty root; in the property-list
// form the root holds an empty dict.
TEST(DictionaryStore, EmptyDocuments) {
    const auto empty = std::make_shared<Dictionary>();
    EXPECT_EQ(store::ExportXMLString(empty, false),
              kDeclaration + "\n" + kXmldictType + "\n<xmldict version=\"1.1\">\n</xmldict>\n");
    EXPECT_EQ(store::ExportXMLString(empty, true),
              kDeclaration + "\n" + kPlistType + "\n<plist version=\"1.0\">\n<dict>\n</dict>\n</plist>\n");
    // The tree itself has no document-type line.
    EXPECT_EQ(store::ExportXML(empty, false)->ToString(), kDeclaration + "\n<xmldict version=\"1.1\">\n</xmldict>\n");
}

// Reals are rounded to a whole number. For example, 2.6 gives 3, -2.6 gives -3, 1.5 gives 2 and
// -0.2 gives 0 with no sign. 1e15 is written in full digits rather than exponent form, and NaN
// becomes 0.
TEST(DictionaryStore, NumbersAreWrittenWhole) {
    struct Case {
        double value;
        QString text;
    };
    for (const Case &c : {Case{2.6, "3"}, Case{-2.6, "-3"}, Case{1.5, "2"}, Case{0.0, "0"}, Case{-0.2, "0"},
                          Case{1e15, "1000000000000000"}, Case{std::numeric_limits<double>::quiet_NaN(), "0"}}) {
        const QString text = store::ExportXMLString(Dict({{"n", c.value}}), true);
        EXPECT_TRUE(text.contains("\t<real>" + c.text + "</real>\n")) << c.value << "\n" << text.toStdString();
    }
}

// Writes a value of every kind in each dialect and reads it back into a fresh dictionary. The test
// checks that the count, the key order and each surviving value are unchanged.
TEST(DictionaryStore, EveryKindReadsBackInBothDialects) {
    framework::Date when;
    when.SetTotalSeconds(std::floor(when.TotalSeconds()));  // dates are kept to the second
    QByteArray bytes;
    // Values i*7 for i up to 99 run past 255 and wrap, so the base64 round trip carries bytes that
    // are not text.
    for (int i = 0; i < 100; ++i) bytes.append(static_cast<char>(i * 7));
    const auto original = Dict({{"absent", Value()},
                                {"integer", int32_t{-2147483647 - 1}},
                                {"real", -1800.0},
                                {"date", when},
                                {"text", "  Grüße <&> \"quoted\"\r\n  "},
                                {"empty text", ""},
                                {"dictionary", Dict({{"a", int32_t{1}}, {"b", Dict({})}})},
                                {"collection", List({"x", true, List({})})},
                                {"bytes", bytes},
                                {"no bytes", QByteArray()},
                                {"file", std::make_shared<framework::FileItem>("/home/x/Grüße")},
                                {"true", true},
                                {"false", false},
                                {"colour", Color{0x00A0FF}},
                                {"black", Color{0}},
                                {"64-bit integer", int64_t{1} << 40},
                                {"single", 1.5f}});
    for (const bool propertyList : {true, false}) {
        SCOPED_TRACE(propertyList ? "property list" : "xmldict");
        const auto read = Loaded(store::ExportXMLString(original, propertyList));
        // The counts match even for kinds a dialect cannot hold, because those are still written
        // as some element and read back under their key.
        ASSERT_EQ(read->Count(), original->Count());
        for (int32_t i = 0; i < read->Count(); ++i) EXPECT_EQ(read->Key(i), original->Key(i));
        const auto at = [&](const char *key) { return read->Lookup(key); };
        EXPECT_EQ(*at("integer").Get<int32_t>(), -2147483647 - 1);
        EXPECT_EQ(*at("real").Get<double>(), -1800.0);
        EXPECT_EQ(at("date").Get<framework::Date>()->TotalSeconds(), when.TotalSeconds());
        EXPECT_EQ(*at("text").Get<QString>(), "  Grüße <&> \"quoted\"\r\n  ");
        EXPECT_EQ(*at("empty text").Get<QString>(), "");
        const auto dictionary = *at("dictionary").Get<std::shared_ptr<Dictionary>>();
        EXPECT_EQ(dictionary->Lookup("a").ToInt32(), 1);
        EXPECT_EQ(dictionary->Lookup("b").Type(), Value::Kind::Dictionary);
        const auto collection = *at("collection").Get<std::shared_ptr<Collection>>();
        ASSERT_EQ(collection->Count(), 3);
        // Collections count from 1, so Item(1) is the first value added and Item(3) is the nested
        // empty list.
        EXPECT_EQ(collection->Item(1).ToText(), "x");
        EXPECT_TRUE(collection->Item(2).ToBoolean());
        EXPECT_EQ(collection->Item(3).Type(), Value::Kind::Collection);
        EXPECT_EQ(*at("bytes").Get<QByteArray>(), bytes);
        EXPECT_EQ(*at("no bytes").Get<QByteArray>(), QByteArray());
        EXPECT_EQ(*at("true").Get<bool>(), true);
        EXPECT_EQ(*at("false").Get<bool>(), false);
        // In the property-list dialect, null, file, colour, 64-bit integer and single float all
        // come back as Booleans. In xmldict, null, file and colour survive, but the 64-bit integer
        // and the single float read back absent.
        if (propertyList) {
            // What the dialect cannot hold reads back as false.
            for (const char *key : {"absent", "file", "colour", "black", "64-bit integer", "single"})
                EXPECT_EQ(at(key).Type(), Value::Kind::Boolean) << key;
        } else {
            EXPECT_TRUE(at("absent").IsAbsent());
            EXPECT_EQ((*at("file").Get<std::shared_ptr<framework::FileItem>>())->POSIXPath(), "/home/x/Grüße");
            EXPECT_EQ(*at("colour").Get<Color>(), Color{0x00A0FF});
            EXPECT_EQ(*at("black").Get<Color>(), Color{0});
            EXPECT_TRUE(at("64-bit integer").IsAbsent());
            EXPECT_TRUE(at("single").IsAbsent());
        }
    }
}

// 100 bytes give 136 base64 characters. These are written 45 per line: three full lines, then one
// of a single character, each at the data element's depth of two tabs.
TEST(DictionaryStore, ByteBlocksStandInLinesAtTheirDepth) {
    const QByteArray bytes(100, '\x01');
    const QString text = store::ExportXMLString(Dict({{"d", Dict({{"bytes", bytes}})}}), true);
    const QString encoded = QString::fromLatin1(bytes.toBase64());
    EXPECT_TRUE(text.contains("\t\t<data>\n\t\t" + encoded.mid(0, 45) + "\n\t\t" + encoded.mid(45, 45) + "\n\t\t" +
                              encoded.mid(90, 45) + "\n\t\t" + encoded.mid(135) + "\n\t\t</data>\n"))
        << text.toStdString();
}

// A container is written in full only the first time it is met. Later meetings, the dictionary
// inside itself or the second use of the shared list, give an empty element, so writing a cycle
// ends.
TEST(DictionaryStore, SharedAndCyclicContainersAreWrittenOnce) {
    const auto self = std::make_shared<Dictionary>();
    self->SetValue("name", "loop");
    self->SetValue("self", self);
    const auto shared = List({int32_t{5}});
    self->SetValue("first", shared);
    self->SetValue("second", shared);
    const QString text = store::ExportXMLString(self, true);
    EXPECT_TRUE(text.contains("\t<key>self</key>\n\t<dict>\n\t</dict>\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\t<key>first</key>\n\t<array>\n\t\t<integer>5</integer>\n\t</array>\n"));
    EXPECT_TRUE(text.contains("\t<key>second</key>\n\t<array>\n\t</array>\n"));
    self->SetValue("self", Value());  // the cycle would keep the dictionary alive forever
}

// Reading stays lenient. A string keeps its inner whitespace, and an unknown element is skipped
// together with its key. Two keys in a row lose both keys and the value after them, and a value
// without a key is ignored. Keys inside an array are skipped, which leaves six entries.
TEST(DictionaryStore, ReadingToleratesWhatOthersWrite) {
    // Comments, a document type that is never fetched, no version, unknown elements, stray keys.
    const auto read = Loaded(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- written by hand -->\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" \"http://192.0.2.1/never.dtd\">\n"
        "<plist><!-- first --><dict>\n"
        "  <key>kept</key><!-- between --><string>  spaced  </string>\n"
        "  <key>unknown</key><mystery>1</mystery>\n"
        "  <key>after unknown</key><integer>2</integer>\n"
        "  <key>dropped</key><key>twice</key><string>lost</string>\n"
        "  <string>no key</string>\n"
        "  <key>number</key><real>1800</real>\n"
        "  <key>leading</key><real> 12.5abc</real>\n"
        "  <key>not a number</key><integer>abc</integer>\n"
        "  <key>list</key><array><key>ignored</key><integer>1</integer><integer>2</integer></array>\n"
        "</dict></plist>");
    EXPECT_EQ(read->Lookup("kept").ToText(), "  spaced  ");
    EXPECT_FALSE(read->HasKey("unknown"));
    EXPECT_EQ(read->Lookup("after unknown").ToInt32(), 2);
    EXPECT_FALSE(read->HasKey("dropped"));
    EXPECT_FALSE(read->HasKey("twice"));
    // A real holding a whole number still reads as Double, not as an integer kind.
    EXPECT_EQ(read->Lookup("number").Type(), Value::Kind::Double);
    EXPECT_EQ(read->Lookup("number").ToDouble(), 1800.0);
    // Numbers are read from their leading text: " 12.5abc" gives 12.5, and "abc" as an integer
    // gives 0.
    EXPECT_EQ(read->Lookup("leading").ToDouble(), 12.5);
    EXPECT_EQ(read->Lookup("not a number").ToInt32(), 0);
    const auto list = *read->Lookup("list").Get<std::shared_ptr<Collection>>();
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Item(1).ToInt32(), 1);
    EXPECT_EQ(list->Item(2).ToInt32(), 2);
    EXPECT_EQ(read->Count(), 6);
}

// Integer text is truncated toward zero and then kept to its low 32 bits. For example, 4294967295
// gives -1, 2147483648 gives the lowest int32 and 4294967296 gives 0. Text beyond any double, or a
// lone minus, also gives 0.
TEST(DictionaryStore, IntegersBeyond32BitsKeepTheirLow32Bits) {
    struct Case {
        QString text;
        int32_t value;
    };
    for (const Case &c : {Case{"4294967295", -1}, Case{"2147483648", -2147483647 - 1}, Case{"-2147483649", 2147483647},
                          Case{"1.9", 1}, Case{"-1.9", -1}, Case{"4294967296", 0}, Case{"99999999999999999999999", 0},
                          Case{"1e400", 0}, Case{"-", 0}}) {
        const auto read = Loaded(Plist("<key>id</key><integer>" + c.text + "</integer>"));
        // Passing a default of 99 makes a 0 result show that the value was present and read as 0,
        // not missing.
        EXPECT_EQ(read->Lookup("id").ToInt32(99), c.value) << c.text.toStdString();
    }
}

TEST(DictionaryStore, VersionsNewerThanTheDialectAreRefused) {
    struct Case {
        QString document;
        bool accepted;
    };
    const Case cases[] = {
        {Plist("", "version=\"1.0\""), true},   {Plist("", "version=\"0.9\""), true},
        {Plist("", ""), true},                  {Plist("", "version=\"draft\""), true},
        {Plist("", "version=\"1.01\""), false}, {Plist("", "version=\"1.1\""), false},
        {Plist("", "version=\"2\""), false},    {Xmldict("", "version=\"1.1\""), true},
        {Xmldict("", ""), true},                {Xmldict("", "version=\"1.2\""), false},
        {Xmldict("", "version=\"2\""), false},
    };
    for (const Case &c : cases) {
        auto dictionary = Dict({{"old", int32_t{1}}});
        EXPECT_EQ(store::LoadXML(dictionary, c.document), c.accepted) << c.document.toStdString();
        EXPECT_EQ(dictionary->Count(), 1);  // untouched either way
    }
}

// LoadXML returns false and changes nothing for each of these: empty text, text that is not XML,
// an unclosed document, a plist root holding an array, nothing, or only a comment.
TEST(DictionaryStore, MalformedDocumentsLoadNothing) {
    for (const QString &text : {QString(""), QString("not xml"), QString("<plist><dict><key>a</key></plist>"),
                                QString("<plist version=\"1.0\"><array/></plist>"), QString("<plist version=\"1.0\"/>"),
                                QString("<plist><!-- only a comment --></plist>")}) {
        auto dictionary = Dict({{"old", int32_t{1}}});
        EXPECT_FALSE(store::LoadXML(dictionary, text)) << text.toStdString();
        EXPECT_EQ(dictionary->Count(), 1);
    }
}

// Loading merges into the dictionary. A dictionary value already under the key is filled in place,
// keeping its other keys, while a collection is replaced whole and keys the document lacks stay.
TEST(DictionaryStore, LoadingMergesIntoWhatIsThere) {
    const auto inner = Dict({{"kept", int32_t{1}}, {"changed", int32_t{1}}});
    auto dictionary = Dict({{"inner", inner}, {"list", List({int32_t{1}, int32_t{2}})}, {"other", "stays"}});
    ASSERT_TRUE(store::LoadXML(dictionary, Xmldict("<key>inner</key><dict><key>changed</key><integer>2</integer>"
                                                   "<key>new</key><integer>3</integer></dict>"
                                                   "<key>list</key><array><integer>9</integer></array>")));
    EXPECT_EQ(*dictionary->Lookup("inner").Get<std::shared_ptr<Dictionary>>(), inner);  // the same dictionary, filled
    EXPECT_EQ(inner->Lookup("kept").ToInt32(), 1);
    EXPECT_EQ(inner->Lookup("changed").ToInt32(), 2);
    EXPECT_EQ(inner->Lookup("new").ToInt32(), 3);
    EXPECT_EQ((*dictionary->Lookup("list").Get<std::shared_ptr<Collection>>())->Count(), 1);  // replaced
    EXPECT_EQ(dictionary->Lookup("other").ToText(), "stays");
}

// SaveXML writes exactly ExportXMLString's text. Loading a missing file, saving into a missing
// folder and loading a truncated document each return false.
TEST(DictionaryStore, FilesAreWrittenAndReadWhole) {
    testsupport::TempDir dir;
    const framework::FileItem file(dir / "Trovemark.xml");
    const auto preferences = Dict({{"playsound", true}, {"window", Dict({{"left", int32_t{10}}})}});
    ASSERT_TRUE(store::SaveXML(preferences, file, false));
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromStdString(testsupport::ReadFile(file.NativePath()))),
              store::ExportXMLString(preferences, false));
    auto read = std::make_shared<Dictionary>();
    ASSERT_TRUE(store::LoadXML(read, file));
    EXPECT_TRUE(read->Lookup("playsound").ToBoolean());

    EXPECT_FALSE(store::LoadXML(read, framework::FileItem(dir / "missing.xml")));
    EXPECT_FALSE(store::SaveXML(preferences, framework::FileItem(dir / "missing/file.xml"), false));
    testsupport::WriteFile(dir / "broken.xml", "<xmldict><key>a</key>");
    EXPECT_FALSE(store::LoadXML(read, framework::FileItem(dir / "broken.xml")));
}

// A file's bytes are read where the parser leaves them, texts through a copied tree; both
// readings agree, whatever the elements hold.
TEST(DictionaryStore, BytesAndTextsReadAlike) {
    // Each document is a case where reading text and reading bytes could part: character
    // instructions, markup and CDATA inside strings, byte-order marks, a namespaced root, an
    // internal entity, extra attributes, a too-new version, and a root with only a comment.
    const QString documents[] = {
        Plist("<key>s</key><string>a<?char U+0007?>b<?char U+FFFE?></string><key><?char U+0001?></key><true/>"),
        Plist("<key>s</key><string>x<?char U+0041?><?other U+0007?></string>"),
        Plist("<key>s</key><string>a<b>c&amp;</b><!-- note -->d<![CDATA[<e>]]></string>"),
        Plist("<key>k<i/></key><string>v</string><key>data</key><data>Li4=</data>"),
        Plist(QString(QChar(0xFEFF)) + "<key>\xef\xbb\xbf</key><string>" + QChar(0xFEFF) + "bom</string>"),
        "<?xml version=\"1.0\"?><p:plist xmlns:p=\"u\" version=\"1.0\"><dict><key>a</key><integer>1</integer>"
        "</dict></p:plist>",
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \"x\">]><plist version=\"1.0\"><dict>"
        "<key>e</key><string>&e;</string></dict></plist>",
        Xmldict("<key>d</key><dict><key>n</key><real> 12.5e1x</real><key>l</key><array><date>2001-01-01 00:00:00</date>"
                "<color>#A0B0C0</color><null/></array></dict>", "version=\"1.0\" other=\"1\""),
        Plist("<key>a</key><string>1</string>", "version=\"2.0\""),
        "<plist><!-- only a comment --></plist>",
    };
    for (const QString &document : documents) {
        const auto fromText = std::make_shared<Dictionary>();
        const auto fromBytes = std::make_shared<Dictionary>();
        // LoadXMLData takes the parser it should use; each document gets a new one.
        framework::XmlParser parser;
        const bool read = store::LoadXML(fromText, document);
        // Success has to match as well as content, so a document refused one way must be refused
        // the other way too.
        EXPECT_EQ(store::LoadXMLData(fromBytes, document.toUtf8(), parser), read) << document.toStdString();
        // Comparing the exported text in both dialects checks that the two dictionaries hold the
        // same keys, order and values as the writer sees them.
        for (const bool propertyList : {true, false})
            EXPECT_EQ(store::ExportXMLString(fromBytes, propertyList), store::ExportXMLString(fromText, propertyList))
                << document.toStdString();
    }
}

namespace {

// The bytes read by the reader of our writers' own form and by libxml2's tree; the first
// reads nothing when the bytes are not of that form.
struct BothReadings {
    // Empty when LoadWrittenXMLData declines the bytes; otherwise it holds that reader's success.
    std::optional<bool> written;
    // Set from LoadXML on libxml2's parsed tree; it stays false when parsing throws.
    bool parsed = false;
    // Filled even when one reader declined; callers look at it only when both readings happened.
    bool same = false;
};

// Reads the same bytes into two fresh dictionaries, one by each path. An XmlException from
// ParsedXml is caught, so malformed bytes yield parsed false and the test goes on.
BothReadings ReadBothWays(const QByteArray &bytes) {
    const auto written = std::make_shared<Dictionary>();
    const auto parsed = std::make_shared<Dictionary>();
    BothReadings both;
    both.written = store::LoadWrittenXMLData(written, bytes);
    framework::XmlParser parser;
    try {
        both.parsed = store::LoadXML(parsed, framework::ParsedXml(bytes, parser));
    } catch (const framework::XmlException &) {
    }
    both.same = testsupport::SameDictionary(*written, *parsed);
    return both;
}

// Serialises a Core Foundation dictionary as an XML property list. This gives the bytes that
// writer produces for numbers, a text needing escapes, raw data, a date, an empty array, a nested
// copy and two Booleans.
QByteArray CoreFoundationRecord() {
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // Each value comes from a Create call that hands over one reference. The dictionary retains
    // its own, so set releases the creation reference as soon as the value is stored.
    const auto set = [&](CFStringRef key, CFTypeRef value) {
        CFDictionarySetValue(dict, key, value);
        CFRelease(value);
    };
    const int32_t id = 1234567;
    const double size = 9, timestamp = 804000000.25;
    set(CFSTR("id"), CFNumberCreate(nullptr, kCFNumberSInt32Type, &id));
    set(CFSTR("size"), CFNumberCreate(nullptr, kCFNumberDoubleType, &size));
    set(CFSTR("timestamp"), CFNumberCreate(nullptr, kCFNumberDoubleType, &timestamp));
    set(CFSTR("name"), CFStringCreateWithCString(nullptr, "caf\xef\xbf\xbd <&> \"x\"\r.txt", kCFStringEncodingUTF8));
    set(CFSTR("rawname"), CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("caf\xe9.txt"), 8));
    set(CFSTR("when"), CFDateCreate(nullptr, 100000000.5));
    set(CFSTR("empty"), CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
    set(CFSTR("inner"), CFDictionaryCreateMutableCopy(nullptr, 0, dict));
    // The Boolean constants were not created here, so they are stored without the release that set
    // would do. Being added after the copy, they are missing from "inner".
    CFDictionarySetValue(dict, CFSTR("on"), kCFBooleanTrue);
    CFDictionarySetValue(dict, CFSTR("off"), kCFBooleanFalse);
    // The serialised data is released once its bytes are copied into the QByteArray, so the result
    // owns its own copy.
    const CFDataRef data = CFPropertyListCreateData(nullptr, dict, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    CFRelease(dict);
    const QByteArray bytes(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), CFDataGetLength(data));
    CFRelease(data);
    return bytes;
}

}  // namespace

// Records and store files as our writers write them are read without libxml2, into the
// dictionary that libxml2's tree gives; anything else is left to libxml2.
TEST(DictionaryStore, OurWritersFormReadsAsLibxml2ReadsIt) {
    // The document-type line Core Foundation writes, which differs from kPlistType. plist() wraps
    // a body in this header with the same line breaks.
    const QByteArray cfType =
        R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)";
    const auto plist = [&](const QByteArray &body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + cfType + "\n<plist version=\"1.0\">\n<dict>\n" + body +
               "</dict>\n</plist>\n";
    };
    // One value of each kind. The texts hold markup characters, quotes, line breaks and bytes
    // outside plain ASCII, so the store's own output works the direct reader hard.
    const auto every = Dict({{"absent", Value()},
                             {"count", int32_t{-7}},
                             {"when", framework::Date(3061152000.0, 0)},
                             {"text", "\xef\xbb\xbf a < b & c > \"d\" 'e'\r\n\t\x01\xef\xbf\xbe \xf0\x9f\x98\x80"},
                             {"nested", Dict({{"inner", List({int32_t{1}, "two", List({})})}, {"none", Dict({})}})},
                             {"bytes", QByteArray("ABC\0\xff", 5)},
                             {"file", std::make_shared<framework::FileItem>("/tmp/x")},
                             {"on", true},
                             {"colour", Color{0xFF8000}}});
    struct Case {
        const char *what;
        QByteArray bytes;
        bool written;  // read without libxml2
    };
    // Cases marked true are in the form the writers themselves produce: Core Foundation, the
    // store, and older records. The direct reader must take them. Cases marked false use something
    // outside that form, such as a comment, CDATA, an attribute off the root, a leading byte-order
    // mark, another encoding or bad UTF-8, and must be left to libxml2.
    const Case cases[] = {
        {"a record by Core Foundation", CoreFoundationRecord(), true},
        {"the store's property list", store::ExportXMLString(every, true).toUtf8(), true},
        {"the store's xmldict", store::ExportXMLString(every, false).toUtf8(), true},
        {"an older record",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + kPlistType.toUtf8() +
             "\n<plist version=\"1.0\">\n<dict>\n\t<key>name</key>\n\t<string>a.txt</string>\n\t<key>size</key>\n"
             "\t<real>9.0</real>\n\t<key>timestamp</key>\n\t<real>804000000.5</real>\n</dict>\n</plist>\n",
         true},
        {"entities and references",
         plist("<key>&lt;&gt;&amp;&quot;&apos;</key><string>&#13;&#x263a;&#9731;&#0065;&#x1F600;</string>"), true},
        {"carried characters",
         plist("<key><?char U+0001?></key><string>a<?char U+D800?><?char U+DC00?>b<?char U+FFFF?></string>"), true},
        {"a leading U+FEFF in texts", plist("<key>\xef\xbb\xbfk</key><string>\xef\xbb\xbf</string>"), true},
        {"empty elements and values",
         plist("<key/><string/><key>d</key><dict/><key>a</key><array/><key>t</key><true/><key>f</key><false/>"
               "<key>i</key><integer>12x</integer><key>r</key><real>-1.5e3</real><key>d</key><date>2001-01-01T00:00:00Z</date>"
               "<key>b</key><data>\n\tQUJD\n\t</data>"),
         true},
        {"no encoding named, no document type", R"(<?xml version="1.0"?><plist version="1.0"><dict/></plist>)", true},
        {"a version too new", R"(<?xml version="1.0"?><plist version="2.0"><dict/></plist>)", true},
        {"a plist without its dict", R"(<?xml version="1.0"?><plist version="1.0"/>)", true},
        {"a comment", plist("<!-- note --><key>a</key><string>b</string>"), false},
        {"CDATA", plist("<key>a</key><string><![CDATA[<b>]]></string>"), false},
        {"a carriage return as it stands", plist("<key>a</key><string>b\r\nc</string>"), false},
        {"another instruction", plist("<key>a</key><string>x<?char U+0041?></string>"), false},
        {"an element of another name", plist("<key>a</key><string>x<b/></string><key>c</key><other/>"), false},
        {"an attribute off the root", plist("<key a=\"1\">a</key><string>b</string>"), false},
        {"a blank inside a tag", plist("<key >a</key><string>b</string >"), false},
        {"text between elements", plist("x<key>a</key><string>b</string>"), false},
        {"a leading byte-order mark", "\xef\xbb\xbf" + plist("<key>a</key><string>b</string>"), false},
        {"an entity of the document's own",
         R"(<?xml version="1.0"?><!DOCTYPE plist [<!ENTITY e "x">]><plist version="1.0"><dict><key>e</key>)"
         R"(<string>&e;</string></dict></plist>)",
         false},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><dict><key>\xe9</key><true/></dict></plist>",
         false},
        {"malformed UTF-8", plist("<key>a</key><string>\xc3</string>"), false},
        {"an overlong UTF-8 form", plist("<key>a</key><string>\xc0\xaf</string>"), false},
        {"a character XML cannot carry", plist("<key>a</key><string>\x01 &#1;</string>"), false},
        {"a reference that is no reference", plist("<key>a</key><string>&#X41;</string>"), false},
        {"a '>' in text", plist("<key>a</key><string>]]></string>"), false},
        {"content after the root", plist("<key>a</key><string>b</string>") + "<plist/>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const BothReadings both = ReadBothWays(c.bytes);
        // The direct reader has to decline exactly the cases marked false.
        EXPECT_EQ(both.written.has_value(), c.written) << c.bytes.toStdString();
        if (both.written) {
            // When the direct reader takes the bytes, both its success and its dictionary must
            // equal libxml2's.
            EXPECT_EQ(*both.written, both.parsed);
            EXPECT_TRUE(both.same) << c.bytes.toStdString();
        }
        // Whatever path LoadXMLData takes, its success must agree with the libxml2 reading in
        // every case.
        const auto loaded = std::make_shared<Dictionary>();
        framework::XmlParser parser;
        EXPECT_EQ(store::LoadXMLData(loaded, c.bytes, parser), both.parsed);
    }
}

// Kinds are not converted into one another except among numbers. Text is not a number, an int32 is
// not a Boolean, and a Boolean is not text, so each answers the given default. Numbers keep their
// low 32 bits as int32, so 4294967295.0 gives -1 and 4294967297 gives 1; infinity gives 0, not the
// default. Key or Item out of range throws.
TEST(DictionaryValues, LenientReadings) {
    EXPECT_EQ(Value(int32_t{3}).ToDouble(), 3.0);
    EXPECT_EQ(Value(int64_t{1} << 40).ToDouble(), 1099511627776.0);
    EXPECT_EQ(Value("1800").ToDouble(7), 7.0);  // texts are not numbers
    EXPECT_EQ(Value(4294967295.0).ToInt32(), -1);
    EXPECT_EQ(Value(int64_t{4294967297}).ToInt32(), 1);
    EXPECT_EQ(Value(std::numeric_limits<double>::infinity()).ToInt32(5), 0);
    EXPECT_TRUE(Value().ToBoolean(true));
    EXPECT_FALSE(Value(int32_t{1}).ToBoolean());
    EXPECT_EQ(Value(true).ToText("none"), "none");
    EXPECT_THROW(Dictionary().Key(0), framework::OutOfBoundsException);
    EXPECT_THROW(Collection().Item(1), framework::OutOfBoundsException);
}

// What Core Foundation writes for characters that XML 1.0 cannot carry, and what the store
// writes itself, reads back here as the same UTF-16 text, in keys and strings; other
// instructions stay as they were written.
TEST(DictionaryStore, EveryStringReadsBackAsWrittenByEitherWriter) {
    // Each UTF-16 string from UnitStrings becomes a Core Foundation record. That record must read
    // back unchanged through LoadXML, be taken by the direct reader in agreement with libxml2, and
    // survive the store's own writer in both dialects.
    for (const std::u16string &units : testsupport::UnitStrings(4101, 3000, 24)) {
        const auto text = reinterpret_cast<const UniChar *>(units.data());
        const CFStringRef string = CFStringCreateWithCharacters(nullptr, text, CFIndex(units.size()));
        CFMutableDictionaryRef dict =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        // The string is used both as a key and as a value, with "name" as a second, plain key, so
        // odd characters are checked in keys and in strings alike.
        CFDictionarySetValue(dict, string, string);
        CFDictionarySetValue(dict, CFSTR("name"), string);
        const CFDataRef data = CFPropertyListCreateData(nullptr, dict, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
        CFRelease(dict);
        CFRelease(string);
        ASSERT_TRUE(data);
        const QByteArray document(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), CFDataGetLength(data));
        CFRelease(data);
        // The expected text is built straight from the code units, so any unit, lone surrogates
        // included, is compared as it stands.
        const QString expected(reinterpret_cast<const QChar *>(units.data()), qsizetype(units.size()));
        const auto read = std::make_shared<Dictionary>();
        ASSERT_TRUE(store::LoadXML(read, QString::fromUtf8(document))) << document.toStdString();
        ASSERT_EQ(read->Lookup("name").ToText(), expected) << document.toStdString();
        ASSERT_EQ(read->Lookup(expected).ToText(), expected) << document.toStdString();
        const BothReadings both = ReadBothWays(document);
        // The direct reader must take Core Foundation's output, succeed, and produce the same
        // dictionary as libxml2.
        ASSERT_TRUE(both.written && *both.written && both.same) << document.toStdString();
        for (const bool propertyList : {true, false}) {
            const QString own = store::ExportXMLString(Dict({{expected, expected}}), propertyList);
            ASSERT_EQ(Loaded(own)->Lookup(expected).ToText(), expected) << own.toStdString();
        }
    }
    // A char instruction for a character XML can carry, and an instruction of another name, both
    // come back as the literal text written.
    const auto read = Loaded(Plist("<key>a</key><string>x<?char U+0041?><?other U+0007?></string>"));
    EXPECT_EQ(read->Lookup("a").ToText(), "x<?char U+0041?><?other U+0007?>");
}
