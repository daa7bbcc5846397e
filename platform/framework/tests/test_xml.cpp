// XML documents built node by node and written exactly as built; parsing keeps whitespace,
// never fetches or expands anything and refuses what is not well-formed. Base64 in lines.
#include "Base64.h"
#include "XmlDocument.h"

#include "TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace framework;

namespace {

// The declaration that ToString writes before the root element.
const QString kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

}  // namespace

TEST(XmlDocument, WritesTheTreeExactlyAsBuilt) {
    XmlDocument document;
    auto root = XmlDocument::CreateElement("root");
    document.AppendChild(root);
    root->SetAttribute("version", "1.0");
    auto item = XmlDocument::CreateElement("item");
    root->AppendChild(item);
    // Text escapes '<', '&' and '>' but keeps '"' as it is. A carriage return becomes &#13;,
    // because a parser's line-end normalisation would otherwise turn a raw one into a newline.
    item->AppendChild(XmlDocument::CreateTextNode("a < b & \"c\" > d\r"));
    // The only whitespace in the output comes from text nodes placed in the tree, as here ahead of
    // item; nothing is indented on its own.
    root->InsertBefore(XmlDocument::CreateTextNode("\n\t"), *item);
    // An element without children is written in the short form <empty/>.
    root->AppendChild(XmlDocument::CreateElement("empty"));
    root->AppendChild(XmlDocument::CreateTextNode("\n"));
    EXPECT_EQ(document.ToString(), kDeclaration + "<root version=\"1.0\">\n\t<item>a &lt; b &amp; \"c\" &gt; d&#13;</item>"
                                                  "<empty/>\n</root>");
    EXPECT_EQ(item->ToString(), "<item>a &lt; b &amp; \"c\" &gt; d&#13;</item>");
    EXPECT_EQ(item->Parent(), root.get());
    EXPECT_EQ(document.DocumentElement(), root);
}

TEST(XmlDocument, AttributesAreEscapedAndReplaced) {
    XmlDocument document;
    auto root = XmlDocument::CreateElement("r");
    document.AppendChild(root);
    // A second SetAttribute replaces the value. In attribute text, '"', '<' and '&' become
    // entities, and newline and tab become character references, because a parser would turn raw
    // ones into spaces.
    root->SetAttribute("a", "x\"<&\n\t");
    root->SetAttribute("a", "y\"<&\n\t");
    EXPECT_EQ(root->ToString(), "<r a=\"y&quot;&lt;&amp;&#10;&#9;\"/>");
    XmlDocument reread;
    reread.LoadXml(document.ToString());
    EXPECT_EQ(reread.DocumentElement()->GetAttribute("a"), "y\"<&\n\t");
    EXPECT_TRUE(reread.DocumentElement()->HasAttribute("a"));
    EXPECT_FALSE(reread.DocumentElement()->HasAttribute("b"));
    // A missing attribute reads as empty text; only HasAttribute tells it apart from an empty
    // value.
    EXPECT_EQ(reread.DocumentElement()->GetAttribute("b"), "");
}

TEST(XmlDocument, ParsingKeepsWhitespaceTextAndOtherNodes) {
    XmlDocument document;
    document.LoadXml(QString("<?xml version=\"1.0\"?>\n<!-- before -->\n<r>\n\t<s>  two  </s> <!--c--><?pi data?>"
                             "<![CDATA[<raw>]]>&amp;</r>"));
    const auto root = document.DocumentElement();
    ASSERT_NE(root, nullptr);
    // The six children of r are the newline-tab text, element s, the single space, the comment,
    // the processing instruction, and one text node that joins the CDATA section with the &amp;
    // after it. The declaration and the comment before r are not among them.
    ASSERT_EQ(root->ChildCount(), 6);
    EXPECT_EQ(root->Child(0)->NodeType(), XmlNode::Type::Text);
    EXPECT_EQ(root->Child(0)->Value(), "\n\t");
    EXPECT_EQ(root->Child(1)->Child(0)->Value(), "  two  ");
    EXPECT_EQ(root->Child(2)->Value(), " ");
    EXPECT_EQ(root->Child(3)->NodeType(), XmlNode::Type::Other);
    EXPECT_EQ(root->Child(3)->ToString(), "<!--c-->");
    EXPECT_EQ(root->Child(4)->ToString(), "<?pi data?>");
    EXPECT_EQ(root->Child(5)->Value(), "<raw>&");  // CDATA is text, joined with the text beside it
    // An index past the last child throws instead of returning null.
    EXPECT_THROW(root->Child(6), OutOfBoundsException);
    EXPECT_EQ(root->LastChild(), root->Child(5));
}

// Text is any UTF-16: what XML 1.0 cannot carry travels as <?char U+XXXX?> and reads back as
// itself, joined with the text beside it; a leading U+FEFF is text too, not a byte-order mark.
TEST(XmlDocument, TextOfEveryCharacterReadsBack) {
    using namespace std::string_literals;
    // Builds a QString straight from UTF-16 code units, so lone surrogates and U+0000 go in
    // unchanged, which a conversion from UTF-8 would not allow.
    auto units = [](const std::u16string &u) {
        return QString(reinterpret_cast<const QChar *>(u.data()), qsizetype(u.size()));
    };
    // The text is a leading U+FEFF, controls, U+0000, U+FFFE and U+FFFF, one valid surrogate pair,
    // then a lone low and a lone high surrogate, and U+001F.
    const QString text = units(u"\xFEFF" u"a\x07" u"b\0\xFFFE\xFFFF\xD800\xDC00\xDC00\xD800\x1F"s);
    XmlDocument document;
    auto root = XmlDocument::CreateElement("r");
    document.AppendChild(root);
    root->AppendChild(XmlDocument::CreateTextNode(text));
    // Only the valid pair stays as characters. Each unit that XML 1.0 cannot carry is written as a
    // char instruction with four uppercase hex digits.
    EXPECT_EQ(root->ToString(), units(u"<r>\xFEFF" u"a<?char U+0007?>b<?char U+0000?><?char U+FFFE?><?char U+FFFF?>"
                                      u"\xD800\xDC00<?char U+DC00?><?char U+D800?><?char U+001F?></r>"));
    XmlDocument reread;
    // Read back from UTF-8 bytes, the instructions join the text around them into one node equal
    // to the original.
    reread.LoadXml(document.ToString().toUtf8());
    ASSERT_EQ(reread.DocumentElement()->ChildCount(), 1);
    EXPECT_EQ(reread.DocumentElement()->Child(0)->Value(), text);

    // Instructions of another form stay what they are.
    reread.LoadXml(QString("<r>a<?char U+0041?><?char U+7?><?other U+0007?>b</r>"));
    // None of these three instructions is read as a character, so r keeps five children: a, the
    // three instructions, b.
    EXPECT_EQ(reread.DocumentElement()->ChildCount(), 5);
    EXPECT_EQ(reread.DocumentElement()->Child(1)->ToString(), "<?char U+0041?>");
}

TEST(XmlDocument, RefusesWhatIsNotWellFormed) {
    // Empty input, an unclosed or mismatched tag, bare text, two root elements and a repeated
    // attribute each throw XmlException.
    for (const char *text : {"", "<a>", "<a></b>", "text only", "<a/><b/>", "<a x='1' x='2'/>"}) {
        XmlDocument document;
        EXPECT_THROW(document.LoadXml(QString(text)), XmlException) << text;
    }
    XmlDocument deep;
    // Nesting 5000 elements deep is refused too.
    EXPECT_THROW(deep.LoadXml(QString("<a>").repeated(5000) + QString("</a>").repeated(5000)), XmlException);
    XmlDocument large;
    // Content of kMaxSize bytes plus the tags goes past the size limit and is refused.
    EXPECT_THROW(large.LoadXml("<a>" + QByteArray(XmlDocument::kMaxSize, 'x') + "</a>"), XmlException);
}

TEST(XmlDocument, NeverLoadsOrExpandsEntities) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "secret", "SECRET");
    const QString external = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"file://" +
                             QString::fromStdString(dir / "secret") + "\">]><r>&e;</r>";
    XmlDocument document;
    // The DOCTYPE declares an external entity that points at a file in the temporary folder.
    // Loading does not read the file, so &e; stays a reference in the output.
    document.LoadXml(external);
    EXPECT_EQ(document.DocumentElement()->ToString(), "<r>&e;</r>");  // a reference, not the file

    // The document type is read past, never fetched.
    XmlDocument plist;
    // A public DOCTYPE with a remote system identifier is passed over without fetching it, and the
    // root element is still found.
    plist.LoadXml(QString(R"(<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://192.0.2.1/x.dtd"><plist/>)"));
    EXPECT_EQ(plist.DocumentElement()->Name(), "plist");

    // Entity a is 10 characters, and each later entity repeats the one before ten times. So d
    // stands for 10,000 characters and the ten references in r for 100,000; LoadXml throws
    // instead.
    const QString laughs = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                           "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                           "<r>&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;</r>";
    XmlDocument bomb;
    EXPECT_THROW(bomb.LoadXml(laughs), XmlException);  // refused, not expanded
}

TEST(XmlDocument, BytesAreDecodedAsTheirDeclarationSays) {
    XmlDocument latin1;
    // The declared Latin-1 bytes must give the same text as the UTF-8 bytes in the next case.
    latin1.LoadXml(QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>Gr\xFC\xDF" "e</r>"));
    EXPECT_EQ(latin1.DocumentElement()->Child(0)->Value(), "Grüße");
    XmlDocument utf8;
    utf8.LoadXml(QString("<r>Grüße</r>").toUtf8());
    EXPECT_EQ(utf8.DocumentElement()->Child(0)->Value(), "Grüße");
    // Text is taken as the characters it holds, whatever its declaration claims.
    XmlDocument text;
    // A QString is already characters, so its ISO-8859-1 declaration is not applied again.
    text.LoadXml(QString("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>Grüße</r>"));
    EXPECT_EQ(text.DocumentElement()->Child(0)->Value(), "Grüße");
}

TEST(Base64, EncodesInLinesOfTheWidth) {
    const QByteArray bytes(100, 'A');
    // 100 bytes encode to ceil(100/3)*4 = 136 characters. Cut into lines of 45, three full lines
    // take 135, leaving "=" alone on the fourth, with newlines only between lines.
    const QString text = EncodeBase64(bytes, 45);
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 4);  // 136 characters
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].size(), 45);
    EXPECT_EQ(lines[3], "=");
    // Width 0 means no line breaks, the same as Qt's one-line base64.
    EXPECT_EQ(EncodeBase64(bytes, 0), QString::fromLatin1(bytes.toBase64()));
    EXPECT_EQ(EncodeBase64(QByteArray(), 45), "");
    // Output shorter than one line gets no newline.
    EXPECT_EQ(EncodeBase64("abc", 45), "YWJj");
}

TEST(Base64, DecodingSkipsLineBreaksAndIndentation) {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i) bytes.append(static_cast<char>(i));
    QString indented = EncodeBase64(bytes, 45);
    // Indentation after every line break, plus whitespace around the whole text, is skipped when
    // decoding, and all 256 byte values come back.
    indented.replace('\n', "\n\t\t");
    EXPECT_EQ(DecodeBase64("\n\t" + indented + "\n\t"), bytes);
    EXPECT_EQ(DecodeBase64("QQ=="), QByteArray("A"));
    // Missing padding is accepted as well.
    EXPECT_EQ(DecodeBase64("QQ"), QByteArray("A"));
    EXPECT_EQ(DecodeBase64(""), QByteArray());
}
