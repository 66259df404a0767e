/*
 * Turns RTF bytes into an AttributedString in one forward pass, without building a tree.
 * Parser::parse splits the input into braces, control words, escapes and plain bytes; braces push
 * and pop a GroupState, control words change the current state, and text goes where that state's
 * destination points. Plain bytes wait in m_bytes because their code page depends on the font in
 * force, so control words and braces flush them first. The font and colour tables must come before
 * the text that uses them, since indexes are resolved as each piece is appended.
 */
#include "TavrelinKit/RtfReader.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Where the text of the current group goes. It is part of GroupState, so a change affects the rest
// of its group and the groups inside it, and the closing brace puts the old value back.
enum class Destination
{
    Text,
    Skip,
    FontTable,
    ColorTable,
    FieldInstruction
};

enum class Keyword
{
    // Document
    Rtf,
    Ansi,
    AnsiCodePage,
    Mac,
    Pc,
    Pca,
    DefaultFont,
    // Destinations
    FontTable,
    ColorTable,
    SkippedDestination,
    Field,
    FieldInstruction,
    FieldResult,
    UnicodeAlternative,
    UnicodeText,
    // Font and colour table entries
    FontCharset,
    FontCodePage,
    Red,
    Green,
    Blue,
    // Character formatting
    Plain,
    Font,
    FontSize,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    Hidden,
    ForegroundColor,
    BackgroundColor,
    // Text
    Unicode,
    UnicodeSkip,
    Paragraph,
    Line,
    Tab,
    Cell,
    Page,
    // One case for words that simply stand for a character; KeywordInfo::character says which.
    Character,
};

struct KeywordInfo
{
    Keyword keyword;
    char16_t character = 0;
};

// The table is built on first use and shared by later reads; nothing changes it afterwards. Its
// keys are views, which works because they point at string literals that live as long as the
// program. Lookup is case-sensitive.
const std::unordered_map<std::string_view, KeywordInfo> &keywords()
{
    static const std::unordered_map<std::string_view, KeywordInfo> table = [] {
        std::unordered_map<std::string_view, KeywordInfo> t{
            {"rtf", {Keyword::Rtf}},
            {"ansi", {Keyword::Ansi}},
            {"ansicpg", {Keyword::AnsiCodePage}},
            {"mac", {Keyword::Mac}},
            {"pc", {Keyword::Pc}},
            {"pca", {Keyword::Pca}},
            {"deff", {Keyword::DefaultFont}},
            {"fonttbl", {Keyword::FontTable}},
            {"colortbl", {Keyword::ColorTable}},
            {"field", {Keyword::Field}},
            {"fldinst", {Keyword::FieldInstruction}},
            {"fldrslt", {Keyword::FieldResult}},
            {"upr", {Keyword::UnicodeAlternative}},
            {"ud", {Keyword::UnicodeText}},
            {"fcharset", {Keyword::FontCharset}},
            {"cpg", {Keyword::FontCodePage}},
            {"red", {Keyword::Red}},
            {"green", {Keyword::Green}},
            {"blue", {Keyword::Blue}},
            {"plain", {Keyword::Plain}},
            {"f", {Keyword::Font}},
            {"fs", {Keyword::FontSize}},
            {"b", {Keyword::Bold}},
            {"i", {Keyword::Italic}},
            {"ulnone", {Keyword::UnderlineNone}},
            {"strike", {Keyword::Strike}},
            {"striked", {Keyword::Strike}},
            {"v", {Keyword::Hidden}},
            {"cf", {Keyword::ForegroundColor}},
            {"cb", {Keyword::BackgroundColor}},
            {"highlight", {Keyword::BackgroundColor}},
            {"chcbpat", {Keyword::BackgroundColor}},
            {"u", {Keyword::Unicode}},
            {"uc", {Keyword::UnicodeSkip}},
            {"par", {Keyword::Paragraph}},
            {"line", {Keyword::Line}},
            {"tab", {Keyword::Tab}},
            {"cell", {Keyword::Cell}},
            {"nestcell", {Keyword::Cell}},
            {"page", {Keyword::Page}},
            {"emdash", {Keyword::Character, u'\u2014'}},
            {"endash", {Keyword::Character, u'\u2013'}},
            {"emspace", {Keyword::Character, u'\u2003'}},
            {"enspace", {Keyword::Character, u'\u2002'}},
            {"qmspace", {Keyword::Character, u'\u2005'}},
            {"bullet", {Keyword::Character, u'\u2022'}},
            {"lquote", {Keyword::Character, u'\u2018'}},
            {"rquote", {Keyword::Character, u'\u2019'}},
            {"ldblquote", {Keyword::Character, u'\u201C'}},
            {"rdblquote", {Keyword::Character, u'\u201D'}},
            {"zwj", {Keyword::Character, u'\u200D'}},
            {"zwnj", {Keyword::Character, u'\u200C'}},
            {"zwbo", {Keyword::Character, u'\u200B'}},
            {"ltrmark", {Keyword::Character, u'\u200E'}},
            {"rtlmark", {Keyword::Character, u'\u200F'}},
        };
        for (const char *underline :
             {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash", "ulth", "ulthd", "ulthdash",
              "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw", "ulwave"})
            t.emplace(underline, KeywordInfo{Keyword::Underline});
        // Groups whose content is never part of the visible text.
        for (const char *skipped :
             {"aftncn",     "aftnsep",    "aftnsepc",   "annotation", "atnauthor",    "atnid",
              "author",     "background", "bkmkend",    "bkmkstart",  "buptim",       "colorschememapping",
              "comment",    "creatim",    "datastore",  "do",         "doccomm",      "docvar",
              "filetbl",    "footer",     "footerf",    "footerl",    "footerr",      "footnote",
              "ftncn",      "ftnsep",     "ftnsepc",    "generator",  "header",       "headerf",
              "headerl",    "headerr",    "info",       "keywords",   "latentstyles", "listoverridetable",
              "listtable",  "mmathPr",    "nonshppict", "object",     "operator",     "pgdsctbl",
              "pict",       "pn",         "pntxta",     "pntxtb",     "printim",      "private",
              "revtbl",     "revtim",     "rsidtbl",    "rxe",        "shp",          "shpgrp",
              "stylesheet", "subject",    "tc",         "template",   "themedata",    "title",
              "txe",        "userprops",  "xe",         "xmlnstbl"})
            t.emplace(skipped, KeywordInfo{Keyword::SkippedDestination});
        return t;
    }();
    return table;
}

// The code page that a font's \fcharset selects; 0 means the document's own.
int codePageForCharset(int charset)
{
    switch (charset) {
    case 2:
        return 42; // Symbol
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 255:
        return 437;
    default:
        return 0;
    }
}

// Builds the name that QStringDecoder is asked for. Unlisted numbers take the windows- form, so
// 1252 gives windows-1252; a name the decoder does not know is left for decode to replace. Page 42
// does not arrive here, because decode handles it first.
QByteArray encodingName(int codePage)
{
    switch (codePage) {
    case 437:
    case 850:
    case 852:
    case 866:
        return "IBM" + QByteArray::number(codePage);
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 1361:
        return "johab";
    case 10000:
        return "macintosh";
    case 20127:
        return "US-ASCII";
    case 65001:
        return "UTF-8";
    default:
        return "windows-" + QByteArray::number(codePage);
    }
}

// Everything that a brace scopes. openGroup copies it onto the stack and closeGroup moves it back,
// so a setting that must end with its group belongs here, while state that outlives a group, such
// as the font table, belongs in Parser.
struct GroupState
{
    Destination destination = Destination::Text;
    // Where the Unicode half of a \upr group sends its text.
    Destination unicodeDestination = Destination::Text;
    int unicodeSkip = 1;
    int fontIndex = -1; // the document's default font
    // 0 means that no size was given.
    qreal pointSize = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    bool hidden = false;
    // Index into m_colors; -1, like an index beyond the table, gives an invalid QColor.
    int foregroundIndex = -1;
    int backgroundIndex = -1;
    QString link;

    void resetCharacterFormat()
    {
        fontIndex = -1;
        pointSize = 0;
        bold = italic = underline = strikethrough = hidden = false;
        foregroundIndex = backgroundIndex = -1;
    }
};

struct FontEntry
{
    QString name;
    int codePage = 0;
};

// A field whose group is still open. The depth is the stack size inside that group, which lets
// closeGroup tell the end of the field from the end of its instruction or result: in {\rtf1{\field
// the depth is 2, and the groups inside close at 3 or more.
struct Field
{
    int depth = 0;
    QString instruction;
    // Read from the instruction once, however many results the field has.
    std::optional<QString> target;
};

struct InstructionToken
{
    QString text;
    bool quoted = false;
};

// Splits an instruction at white space, keeping quoted stretches whole. Only quoted text has its
// backslash escapes removed; an unquoted token keeps its backslash, because that is how
// hyperlinkTarget recognises an option. The quoted flag keeps an argument that happens to start
// with a backslash from being taken for one.
std::vector<InstructionToken> tokenizeInstruction(const QString &instruction)
{
    std::vector<InstructionToken> tokens;
    const qsizetype n = instruction.size();
    qsizetype i = 0;
    while (i < n) {
        if (instruction[i].isSpace()) {
            ++i;
            continue;
        }
        InstructionToken token;
        if (instruction[i] == QLatin1Char('"')) {
            token.quoted = true;
            for (++i; i < n && instruction[i] != QLatin1Char('"'); ++i) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the token. A lone backslash at the very end is kept as text.
                if (instruction[i] == QLatin1Char('\\') && i + 1 < n)
                    ++i;
                token.text.append(instruction[i]);
            }
            // Steps over the closing quote. If it is missing, i ends up one past n, which the
            // outer loop's test allows for.
            ++i;
        } else {
            for (; i < n && !instruction[i].isSpace(); ++i)
                token.text.append(instruction[i]);
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// The target of a HYPERLINK field instruction ("HYPERLINK \"url\" \\l \"anchor\" \\o \"tip\""); empty for
// any other field.
QString hyperlinkTarget(const QString &instruction)
{
    const std::vector<InstructionToken> tokens = tokenizeInstruction(instruction);
    if (tokens.empty() || tokens.front().quoted || tokens.front().text.compare(u"HYPERLINK", Qt::CaseInsensitive))
        return {};
    QString url;
    QString anchor;
    // The first token that is neither an option nor an option's argument is the address. Options
    // \o and \t consume the token after them, so a tooltip is not mistaken for the address.
    // HYPERLINK "page" \l "top" gives page#top, and \l "top" alone gives #top.
    for (size_t i = 1; i < tokens.size(); ++i) {
        const InstructionToken &token = tokens[i];
        if (!token.quoted && token.text.startsWith(QLatin1Char('\\'))) {
            const QString option = token.text.mid(1).toLower();
            if (option == u"l" && i + 1 < tokens.size())
                anchor = tokens[++i].text;
            else if ((option == u"o" || option == u"t") && i + 1 < tokens.size())
                ++i;
        } else if (url.isEmpty()) {
            url = token.text;
        }
    }
    if (!anchor.isEmpty())
        url += QLatin1Char('#') + anchor;
    return url;
}

// Plain ASCII ranges, so the locale has no influence and bytes above 0x7F, which may be negative
// as char, are not letters.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Gives -1 for anything that is not a hex digit; callers must test for it before combining two
// digits.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Holds the state of one read and is used once, since parse moves the result out. It keeps only a
// view of the input, so the caller's bytes must stay alive until parse returns.
class Parser
{
public:
    Parser(QByteArrayView data, const RtfReadLimits &limits) : m_data(data), m_limits(limits) {}

    std::optional<AttributedString> parse();

private:
    bool openGroup();
    bool closeGroup();
    void controlWord(std::string_view word, bool hasParameter, int parameter);
    void destinationWord(Keyword keyword);
    void textByte(char byte);
    void appendText(const QString &text);
    void skipGroup();
    void appendCharacter(char16_t character);
    void appendUnicode(char16_t unit);
    void flushHighSurrogate();
    void flushBytes();
    int codePage() const;
    QString decode(const QByteArray &bytes, int codePage);
    TextAttributes currentAttributes() const;
    QColor color(int index) const;
    void commitFont();
    void commitColor();

    QByteArrayView m_data;
    RtfReadLimits m_limits;

    // State of the innermost open group; m_stack holds what to restore as groups close.
    GroupState m_state;
    std::vector<GroupState> m_stack;
    std::vector<Field> m_fields;
    // Set by \* until the next control word, text byte or opening brace settles whether the group
    // is skipped.
    bool m_ignorable = false;
    int m_pendingSkip = 0;

    int m_documentCodePage = 1252;
    int m_defaultFont = -1;
    QHash<int, FontEntry> m_fonts;
    // -1 while no entry is open, which makes commitFont store nothing.
    int m_pendingFontNumber = -1;
    FontEntry m_pendingFont;
    std::vector<QColor> m_colors;
    // -1 means not given, which lets commitColor tell an empty entry from black.
    int m_pendingRed = -1;
    int m_pendingGreen = -1;
    int m_pendingBlue = -1;

    // Undecoded text bytes, collected so that a multibyte character written as \'82\'a0 reaches
    // the decoder whole.
    QByteArray m_bytes;
    // First half of a surrogate pair waiting for its partner; 0 when there is none.
    char16_t m_highSurrogate = 0;
    std::map<int, QStringDecoder> m_decoders;
    AttributedString m_result;
};

// Returns a result only when the outer group closes; running out of input at any depth ends in
// nullopt. Each pass of the loop either moves i forward or leaves the loop.
std::optional<AttributedString> Parser::parse()
{
    if (m_data.size() > m_limits.maximumInputSize)
        return std::nullopt;
    const qsizetype n = m_data.size();
    const char *data = m_data.data();
    qsizetype i = 0;
    if (n >= 3 && data[0] == '\xEF' && data[1] == '\xBB' && data[2] == '\xBF')
        i = 3;
    while (i < n && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
        ++i;
    // From here on the first token is an opening brace, so the stack stays filled until the outer
    // group closes.
    if (!QByteArrayView(data + i, n - i).startsWith("{\\rtf"))
        return std::nullopt;

    while (i < n) {
        // Tested before each token, so that the result cannot grow far past the limit while
        // reading.
        if (m_result.runs().size() > m_limits.maximumRuns)
            return std::nullopt;
        const char c = data[i];
        if (c == '{') {
            ++i;
            if (!openGroup())
                return std::nullopt;
        } else if (c == '}') {
            ++i;
            if (closeGroup()) {
                // A surrogate still unpaired at the end becomes a replacement character, which may
                // add a run, so the limit is tested again.
                flushHighSurrogate();
                if (m_result.runs().size() > m_limits.maximumRuns)
                    return std::nullopt;
                return std::move(m_result);
            }
        } else if (c == '\\') {
            if (i + 1 >= n)
                break;
            const char next = data[i + 1];
            if (isLetter(next)) {
                qsizetype end = i + 1;
                while (end < n && isLetter(data[end]))
                    ++end;
                // Longer words are not RTF; they stay unknown and are ignored.
                const std::string_view word(data + i + 1, std::min<qsizetype>(end - i - 1, 32));
                bool negative = false;
                // A minus sign belongs to the word only when a digit follows; in \par- it is text.
                if (end + 1 < n && data[end] == '-' && isDigit(data[end + 1])) {
                    negative = true;
                    ++end;
                }
                bool hasParameter = false;
                qint64 value = 0;
                // The cap keeps a long row of digits from overflowing: the largest value formed is
                // 2^40 * 10 + 9, well within 64 bits. The clamp below then brings it into int
                // range.
                while (end < n && isDigit(data[end])) {
                    hasParameter = true;
                    value = std::min<qint64>(value * 10 + (data[end] - '0'), qint64(1) << 40);
                    ++end;
                }
                // One space ends the word and belongs to it; a second space is text.
                if (end < n && data[end] == ' ')
                    ++end;
                value = std::clamp<qint64>(negative ? -value : value, std::numeric_limits<int>::min(),
                                           std::numeric_limits<int>::max());
                i = end;
                // Handled here because it must move i, which controlWord cannot reach. A count
                // larger than the remaining input jumps to the end, and the read then fails as
                // unterminated.
                if (word == "bin") {
                    // Raw bytes that may hold braces and backslashes: never parsed, never text.
                    flushBytes();
                    m_pendingSkip = 0;
                    if (hasParameter && value > 0)
                        i += std::min<qint64>(value, n - i);
                    continue;
                }
                controlWord(word, hasParameter, int(value));
            } else if (next == '\'') {
                if (i + 3 >= n) {
                    i = n;
                    break;
                }
                // For \'e9 this gives 14 * 16 + 9 = 233. If either digit is invalid, all four
                // characters are dropped.
                const int high = hexValue(data[i + 2]);
                const int low = hexValue(data[i + 3]);
                i += 4;
                if (high >= 0 && low >= 0)
                    textByte(char(high * 16 + low));
            } else {
                i += 2;
                switch (next) {
                case '\\':
                case '{':
                case '}':
                    textByte(next);
                    break;
                case '*':
                    m_ignorable = true;
                    break;
                case '\r':
                case '\n':
                    controlWord("par", false, 0);
                    break;
                case '~':
                    // Bytes read earlier must come out before this character, or the two would
                    // change places.
                    flushBytes();
                    appendCharacter(u'\u00A0');
                    break;
                case '_':
                    flushBytes();
                    appendCharacter(u'\u2011');
                    break;
                default:
                    // Optional hyphens, index marks and unknown symbols carry no text.
                    break;
                }
            }
        } else {
            // Raw line breaks only lay out the file. They neither count as fallback characters nor
            // settle a pending \*.
            ++i;
            if (c == '\r' || c == '\n' || c == '\0')
                continue;
            if (c == '\t') {
                controlWord("tab", false, 0);
                continue;
            }
            textByte(c);
        }
    }
    // End of data inside a group: cut short or unbalanced.
    return std::nullopt;
}

// Saves the current state and lets the new group start from a copy of it. When a brace directly
// follows \*, the current group is marked as skipped before it is saved, so the new group inherits
// that and the rest of the outer one stays skipped too.
bool Parser::openGroup()
{
    flushBytes();
    if (m_ignorable) {
        skipGroup();
        m_ignorable = false;
    }
    m_pendingSkip = 0;
    if (int(m_stack.size()) >= m_limits.maximumDepth)
        return false;
    m_stack.push_back(m_state);
    return true;
}

// The order matters: bytes are decoded and a font without a closing ';' is stored while the state
// still describes them, and the field's depth is compared before the stack shrinks. Returns true
// once the outer group has closed.
bool Parser::closeGroup()
{
    flushBytes();
    m_ignorable = false;
    m_pendingSkip = 0;
    if (m_state.destination == Destination::FontTable)
        commitFont();
    const int depth = int(m_stack.size());
    if (!m_fields.empty() && m_fields.back().depth == depth)
        m_fields.pop_back();
    if (m_stack.empty())
        return true;
    m_state = std::move(m_stack.back());
    m_stack.pop_back();
    return m_stack.empty();
}

void Parser::skipGroup()
{
    m_state.destination = Destination::Skip;
    m_state.unicodeDestination = Destination::Skip;
}

void Parser::textByte(char byte)
{
    if (m_ignorable) {
        skipGroup();
        m_ignorable = false;
    }
    if (m_pendingSkip > 0) {
        --m_pendingSkip;
        return;
    }
    if (byte == 0)
        return;
    switch (m_state.destination) {
    case Destination::Skip:
        return;
    case Destination::ColorTable:
        // Only the separator matters here; the components arrive as control words.
        if (byte == ';')
            commitColor();
        return;
    case Destination::FontTable:
        if (byte == ';') {
            // The name must be decoded while the entry still has its code page, which commitFont
            // resets.
            flushBytes();
            commitFont();
            return;
        }
        break;
    case Destination::Text:
        if (m_state.hidden)
            return;
        break;
    case Destination::FieldInstruction:
        break;
    }
    m_bytes.append(byte);
}

// Applies one control word. Flushing comes first because the word may change the font, and with it
// the code page, or the destination of the bytes before it.
void Parser::controlWord(std::string_view word, bool hasParameter, int parameter)
{
    flushBytes();
    m_pendingSkip = 0;
    const auto &table = keywords();
    const auto found = table.find(word);
    if (m_ignorable) {
        m_ignorable = false;
        const bool readable = found != table.end() && (found->second.keyword == Keyword::FieldInstruction ||
                                                       found->second.keyword == Keyword::UnicodeText);
        if (!readable) {
            skipGroup();
            return;
        }
    }
    if (found == table.end())
        return;
    const KeywordInfo &info = found->second;
    // \b and \b1 turn a flag on, \b0 turns it off.
    const bool on = !hasParameter || parameter != 0;
    switch (info.keyword) {
    case Keyword::Rtf:
        break;
    case Keyword::Ansi:
        m_documentCodePage = 1252;
        break;
    case Keyword::AnsiCodePage:
        if (hasParameter && parameter > 0)
            m_documentCodePage = parameter;
        break;
    case Keyword::Mac:
        m_documentCodePage = 10000;
        break;
    case Keyword::Pc:
        m_documentCodePage = 437;
        break;
    case Keyword::Pca:
        m_documentCodePage = 850;
        break;
    case Keyword::DefaultFont:
        if (hasParameter)
            m_defaultFont = parameter;
        break;
    case Keyword::FontTable:
    case Keyword::ColorTable:
    case Keyword::SkippedDestination:
    case Keyword::Field:
    case Keyword::FieldInstruction:
    case Keyword::FieldResult:
    case Keyword::UnicodeAlternative:
    case Keyword::UnicodeText:
        destinationWord(info.keyword);
        break;
    case Keyword::FontCharset:
        // Affects the name bytes that follow, as earlier ones are already decoded. If an entry has
        // both \fcharset and \cpg, the later one wins.
        if (m_state.destination == Destination::FontTable && hasParameter)
            m_pendingFont.codePage = codePageForCharset(parameter);
        break;
    case Keyword::FontCodePage:
        if (m_state.destination == Destination::FontTable && hasParameter && parameter > 0)
            m_pendingFont.codePage = parameter;
        break;
    case Keyword::Red:
        m_pendingRed = std::clamp(parameter, 0, 255);
        break;
    case Keyword::Green:
        m_pendingGreen = std::clamp(parameter, 0, 255);
        break;
    case Keyword::Blue:
        m_pendingBlue = std::clamp(parameter, 0, 255);
        break;
    case Keyword::Plain:
        m_state.resetCharacterFormat();
        break;
    case Keyword::Font:
        if (!hasParameter)
            break;
        if (m_state.destination == Destination::FontTable) {
            // A new number also ends the previous entry, which covers tables that leave out the
            // ';'.
            commitFont();
            m_pendingFontNumber = parameter;
        } else {
            m_state.fontIndex = parameter;
        }
        break;
    case Keyword::FontSize:
        // The parameter counts half points, so \fs25 is 12.5. A missing, zero or negative one goes
        // back to no size.
        m_state.pointSize = hasParameter && parameter > 0 ? std::min(parameter, 32767) / 2.0 : 0;
        break;
    case Keyword::Bold:
        m_state.bold = on;
        break;
    case Keyword::Italic:
        m_state.italic = on;
        break;
    case Keyword::Underline:
        m_state.underline = on;
        break;
    case Keyword::UnderlineNone:
        m_state.underline = false;
        break;
    case Keyword::Strike:
        m_state.strikethrough = on;
        break;
    case Keyword::Hidden:
        m_state.hidden = on;
        break;
    case Keyword::ForegroundColor:
        m_state.foregroundIndex = hasParameter ? parameter : -1;
        break;
    case Keyword::BackgroundColor:
        m_state.backgroundIndex = hasParameter ? parameter : -1;
        break;
    case Keyword::Unicode:
        if (hasParameter) {
            // Writers give the UTF-16 unit as a signed 16-bit number; a few write whole code points.
            const int value = parameter < 0 ? parameter + 65536 : parameter;
            if (value > 0 && value <= 0xFFFF) {
                appendUnicode(char16_t(value));
            } else if (value > 0xFFFF && value <= 0x10FFFF) {
                appendUnicode(QChar::highSurrogate(char32_t(value)));
                appendUnicode(QChar::lowSurrogate(char32_t(value)));
            }
            // Set even when the number gave no character, so its fallback is dropped all the same.
            m_pendingSkip = m_state.unicodeSkip;
        }
        break;
    case Keyword::UnicodeSkip:
        if (hasParameter)
            m_state.unicodeSkip = std::clamp(parameter, 0, 0xFFFF);
        break;
    case Keyword::Paragraph:
    case Keyword::Cell:
    case Keyword::Page:
        appendCharacter(u'\n');
        break;
    case Keyword::Line:
        appendCharacter(u'\u2028');
        break;
    case Keyword::Tab:
        appendCharacter(u'\t');
        break;
    case Keyword::Character:
        appendCharacter(info.character);
        break;
    }
}

void Parser::destinationWord(Keyword keyword)
{
    Destination &destination = m_state.destination;
    if (keyword == Keyword::UnicodeText) {
        destination = m_state.unicodeDestination;
        return;
    }
    if (destination == Destination::Skip)
        return;
    switch (keyword) {
    case Keyword::FontTable:
        destination = Destination::FontTable;
        m_pendingFontNumber = -1;
        m_pendingFont = {};
        break;
    case Keyword::ColorTable:
        destination = Destination::ColorTable;
        m_colors.clear();
        m_pendingRed = m_pendingGreen = m_pendingBlue = -1;
        break;
    case Keyword::SkippedDestination:
        skipGroup();
        break;
    case Keyword::Field:
        m_fields.push_back(Field{int(m_stack.size()), {}, std::nullopt});
        break;
    case Keyword::FieldInstruction:
        // Without an open field there is nowhere to keep the instruction.
        destination = m_fields.empty() ? Destination::Skip : Destination::FieldInstruction;
        break;
    case Keyword::FieldResult:
        // Relies on the instruction coming before the result. The link is stored in the group
        // state, so groups within the result inherit it and it ends with the result's closing
        // brace.
        if (!m_fields.empty() && destination == Destination::Text) {
            Field &field = m_fields.back();
            if (!field.target)
                field.target = hyperlinkTarget(field.instruction);
            m_state.link = *field.target;
        }
        break;
    case Keyword::UnicodeAlternative:
        m_state.unicodeDestination = destination;
        destination = Destination::Skip;
        break;
    default:
        break;
    }
}

void Parser::appendCharacter(char16_t character)
{
    if (m_state.destination == Destination::Text)
        appendUnicode(character);
}

void Parser::appendUnicode(char16_t unit)
{
    if (QChar::isHighSurrogate(unit)) {
        flushHighSurrogate();
        m_highSurrogate = unit;
        return;
    }
    if (QChar::isLowSurrogate(unit)) {
        if (m_highSurrogate) {
            const QChar pair[2] = {QChar(m_highSurrogate), QChar(unit)};
            // Cleared before appendText, which would otherwise treat the half as unpaired and put
            // a replacement character in front.
            m_highSurrogate = 0;
            appendText(QString(pair, 2));
        } else {
            appendText(QString(QChar::ReplacementCharacter));
        }
        return;
    }
    appendText(QString(QChar(unit)));
}

void Parser::flushHighSurrogate()
{
    if (!m_highSurrogate)
        return;
    // Cleared first, because appendText calls back here as long as it is set.
    m_highSurrogate = 0;
    appendText(QString(QChar::ReplacementCharacter));
}

void Parser::appendText(const QString &text)
{
    if (m_highSurrogate)
        flushHighSurrogate();
    switch (m_state.destination) {
    case Destination::Text:
        if (!m_state.hidden)
            m_result.append(text, currentAttributes());
        break;
    case Destination::FontTable:
        m_pendingFont.name += text;
        break;
    case Destination::FieldInstruction:
        if (!m_fields.empty()) {
            m_fields.back().instruction += text;
            // More instruction text makes a target worked out earlier out of date.
            m_fields.back().target.reset();
        }
        break;
    case Destination::Skip:
    case Destination::ColorTable:
        break;
    }
}

void Parser::flushBytes()
{
    if (m_bytes.isEmpty())
        return;
    const QByteArray bytes = std::exchange(m_bytes, {});
    appendText(decode(bytes, codePage()));
}

// Inside the font table the entry being read decides, elsewhere the current font or the document's
// default font. An unknown font or a page of 0 falls back to the document's code page.
int Parser::codePage() const
{
    int page = 0;
    if (m_state.destination == Destination::FontTable) {
        page = m_pendingFont.codePage;
    } else {
        const auto font = m_fonts.constFind(m_state.fontIndex >= 0 ? m_state.fontIndex : m_defaultFont);
        if (font != m_fonts.constEnd())
            page = font->codePage;
    }
    return page ? page : m_documentCodePage;
}

QString Parser::decode(const QByteArray &bytes, int codePage)
{
    if (codePage == 42) {
        // Symbol fonts: the byte is the glyph; lists use 0xB7 for their bullet.
        QString text = QString::fromLatin1(bytes);
        text.replace(QChar(0xB7), QChar(0x2022));
        return text;
    }
    // Decoders are created once per code page and reused. An unknown encoding name is replaced by
    // windows-1252, and if that is not available either, the bytes are read as Latin-1.
    auto decoder = m_decoders.find(codePage);
    if (decoder == m_decoders.end()) {
        QStringDecoder candidate(encodingName(codePage).constData());
        if (!candidate.isValid())
            candidate = QStringDecoder("windows-1252");
        decoder = m_decoders.emplace(codePage, std::move(candidate)).first;
    }
    if (!decoder->second.isValid())
        return QString::fromLatin1(bytes);
    return decoder->second.decode(bytes);
}

QColor Parser::color(int index) const
{
    if (index < 0 || index >= int(m_colors.size()))
        return {};
    return m_colors[size_t(index)];
}

// Turns font and colour indexes into values at the moment of appending, so a table that comes
// later does not alter text already stored.
TextAttributes Parser::currentAttributes() const
{
    TextAttributes attributes;
    const auto font = m_fonts.constFind(m_state.fontIndex >= 0 ? m_state.fontIndex : m_defaultFont);
    if (font != m_fonts.constEnd())
        attributes.fontFamily = font->name;
    attributes.pointSize = m_state.pointSize;
    attributes.bold = m_state.bold;
    attributes.italic = m_state.italic;
    attributes.underline = m_state.underline;
    attributes.strikethrough = m_state.strikethrough;
    attributes.foregroundColor = color(m_state.foregroundIndex);
    attributes.backgroundColor = color(m_state.backgroundIndex);
    attributes.link = m_state.link;
    return attributes;
}

// Does nothing without an open entry, so the calls from ';', the next \f and the closing brace may
// overlap. A name that is too long is cleared but the entry is kept, because its code page is
// still needed to decode text. A repeated number replaces the earlier entry.
void Parser::commitFont()
{
    if (m_pendingFontNumber >= 0) {
        // A name is one line of text; the table has no way to write control characters or ';' into one.
        QString name = m_pendingFont.name;
        name.removeIf([](QChar c) { return c.unicode() < 0x20 || c == QLatin1Char(';'); });
        name = name.trimmed();
        if (name.size() > TextAttributes::maximumFontFamilyLength)
            name.clear();
        m_fonts.insert(m_pendingFontNumber, FontEntry{name, m_pendingFont.codePage});
    }
    m_pendingFontNumber = -1;
    m_pendingFont = {};
}

// Adds an entry for each ';', even an empty one, so that positions match the \cf numbers:
// \colortbl;\red255; gives an invalid colour at 0 and QColor(255, 0, 0) at 1.
void Parser::commitColor()
{
    if (m_pendingRed < 0 && m_pendingGreen < 0 && m_pendingBlue < 0)
        m_colors.emplace_back();
    else
        m_colors.push_back(QColor(std::max(m_pendingRed, 0), std::max(m_pendingGreen, 0), std::max(m_pendingBlue, 0)));
    m_pendingRed = m_pendingGreen = m_pendingBlue = -1;
}

} // namespace

std::optional<AttributedString> RtfReader::read(QByteArrayView data, const RtfReadLimits &limits)
{
    return Parser(data, limits).parse();
}
