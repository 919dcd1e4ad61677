/*
 * Reads the statements that several box-and-line diagram parsers share: direction words,
 * accessibility lines, and the style statements. read_styling picks a reader by the line's leading
 * keyword and hands it the rest of the line. The class and style readers reach the diagram's
 * elements only through the caller's StyleTargetOf, which returns references to one element's
 * class list and style list, so nothing here keeps diagram state. Failures come back as messages;
 * a false or nullopt result means the line is some other statement, left for the caller.
 */
#include "graph_parse.h"

#include "util.h"

namespace mermaid {

std::optional<char> direction_letter(std::string_view word) {
    if (word == "TB" || word == "TD")
        return 'B';
    if (word == "BT")
        return 'T';
    if (word == "LR")
        return 'R';
    if (word == "RL")
        return 'L';
    return std::nullopt;
}

std::expected<std::optional<char>, std::string> read_direction_statement(std::string_view line) {
    if (!starts_with_word(line, "direction"))
        return std::nullopt;
    // Drops the nine characters of the keyword, so "direction LR" leaves "LR" after trimming and
    // yields 'R'.
    std::string_view word = trim(line.substr(9));
    auto letter = direction_letter(word);
    if (!letter)
        return std::unexpected("unknown direction \"" + std::string(word) + "\"");
    return letter;
}

bool skip_accessibility_line(std::string_view line, bool& in_block) {
    if (in_block) {
        // Inside a block every line is skipped, the closing line with '}' included, and the block
        // ends on that line.
        in_block = line.find('}') == std::string_view::npos;
        return true;
    }
    // Only an accDescr that opens a brace without closing it starts a block; "accDescr { text }"
    // on one line falls through to the single-line check below.
    if (starts_with_word(line, "accDescr") && line.find('{') != std::string_view::npos &&
        line.find('}') == std::string_view::npos) {
        in_block = true;
        return true;
    }
    return starts_with_word(line, "accTitle") || starts_with_word(line, "accDescr");
}

void for_each_listed(std::string_view list, const std::function<void(std::string_view)>& each) {
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view name = trim(list.substr(0, comma));
        if (!name.empty())
            each(name);
        // After the last comma the empty view ends the loop; empty entries such as the middle of
        // "a,,b" are skipped, so `each` sees "a" then "b".
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
}

std::expected<void, std::string> read_class_def(std::string_view rest, ClassDefs& defs) {
    rest = trim(rest);
    // The class name runs to the first space or tab and everything after it is handed to define
    // unparsed, so "classDef hot fill:red" defines "hot" with "fill:red"; a name with no styles is
    // refused.
    std::size_t space = rest.find_first_of(" \t");
    if (rest.empty() || space == std::string_view::npos)
        return std::unexpected("classDef needs a class name and styles");
    defs.define(rest.substr(0, space), rest.substr(space + 1));
    return {};
}

namespace {

std::expected<void, std::string> read_class_statement(std::string_view rest, std::string_view what,
                                                      const StyleTargetOf& target) {
    // The last word is the class, the words before it name the elements.
    rest = trim(rest);
    // Split at the last blank, so "class a,b hot" gives the class "hot" and the list "a,b"; each
    // listed element gets "hot" appended, a second time too if it already had it.
    std::size_t space = rest.find_last_of(" \t");
    if (space == std::string_view::npos)
        return std::unexpected("expected \"class\" with " + std::string(what) + " names and a class name");
    std::string cls(trim(rest.substr(space + 1)));
    for_each_listed(rest.substr(0, space),
                    [&](std::string_view name) { target(name).classes.push_back(cls); });
    return {};
}

std::expected<void, std::string> read_style_statement(std::string_view rest, std::string_view what,
                                                      const StyleTargetOf& target) {
    rest = trim(rest);
    // The first word names the element; the parsed styles go after its earlier ones, so repeated
    // style statements for one element add up rather than replace.
    std::size_t space = rest.find_first_of(" \t");
    if (space == std::string_view::npos)
        return std::unexpected("style needs the " + std::string(what) + "'s name and styles");
    StyleList list = parse_style_list(rest.substr(space + 1));
    StyleList& own = target(rest.substr(0, space)).style;
    own.insert(own.end(), list.begin(), list.end());
    return {};
}

}  // namespace

std::expected<bool, std::string> read_styling(std::string_view line, ClassDefs& defs, std::string_view what,
                                              const StyleTargetOf& target) {
    std::expected<void, std::string> read;
    // Each substr offset is its keyword's length: 8 for classDef, 5 for class and style.
    if (starts_with_word(line, "classDef"))
        read = read_class_def(line.substr(8), defs);
    else if (starts_with_word(line, "class"))
        read = read_class_statement(line.substr(5), what, target);
    else if (starts_with_word(line, "style"))
        read = read_style_statement(line.substr(5), what, target);
    else
        return false;
    // Carries the reader's message over from expected<void> to expected<bool>.
    if (!read)
        return std::unexpected(read.error());
    return true;
}

}  // namespace mermaid
