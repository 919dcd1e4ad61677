// Sequence diagram text to model, one statement per line.
#include "common/color.h"
#include "common/diagram.h"
#include "common/util.h"
#include "sequence.h"

namespace mermaid {

namespace {

// One row of the arrow table: the exact spelling to match and what it sets on the message; both
// puts a head at each end and at_start puts the head back at the sender.
struct ArrowToken {
    std::string_view text;
    LineStyle line;
    Head head;
    bool both = false;
    bool at_start = false;
};

// Short aliases that keep each row of the arrow table on one line.
constexpr LineStyle kSolid = LineStyle::Solid, kDotted = LineStyle::Dotted;

// Longest first, so "-->>" is not read as "-->" followed by ">".
constexpr ArrowToken kArrows[] = {
    {"<<-->>", kDotted, Head::Arrow, true},
    {"<<->>", kSolid, Head::Arrow, true},
    {"-->>", kDotted, Head::Arrow},
    {"->>", kSolid, Head::Arrow},
    {"-->", kDotted, Head::None},
    {"->", kSolid, Head::None},
    {"--x", kDotted, Head::Cross},
    {"-x", kSolid, Head::Cross},
    {"--)", kDotted, Head::Open},
    {"-)", kSolid, Head::Open},
    {"--|\\", kDotted, Head::HalfTop},
    {"--|/", kDotted, Head::HalfBottom},
    {"--\\\\", kDotted, Head::StickTop},
    {"--//", kDotted, Head::StickBottom},
    {"-|\\", kSolid, Head::HalfTop},
    {"-|/", kSolid, Head::HalfBottom},
    {"-\\\\", kSolid, Head::StickTop},
    {"-//", kSolid, Head::StickBottom},
    {"/|--", kDotted, Head::HalfTop, false, true},
    {"\\|--", kDotted, Head::HalfBottom, false, true},
    {"//--", kDotted, Head::StickTop, false, true},
    {"\\\\--", kDotted, Head::StickBottom, false, true},
    {"/|-", kSolid, Head::HalfTop, false, true},
    {"\\|-", kSolid, Head::HalfBottom, false, true},
    {"//-", kSolid, Head::StickTop, false, true},
    {"\\\\-", kSolid, Head::StickBottom, false, true},
};

// "box [colour] [title]": the first word is the colour when it reads as one.
SeqBox parse_box(std::string_view rest, std::size_t line_no) {
    // Example: "box rgb(0, 128, 0) Team" reads the functional colour up to ")" so its inner spaces
    // stay in it, and the title becomes "Team"; with "box Team One", if "Team" does not parse as a
    // colour the whole text is the title.
    SeqBox box;
    box.line_no = line_no;
    rest = trim(rest);
    // The colour candidate ends at the first space or tab; npos means the text is a single word,
    // which may then be a colour with no title.
    std::size_t colour_end = rest.find_first_of(" \t");
    const std::string lower = to_lower(rest.substr(0, 5));
    if (lower.starts_with("rgb") || lower.starts_with("hsl")) {
        // Functional colours may hold spaces: up to the closing parenthesis.
        std::size_t close = rest.find(')');
        // Without a closing parenthesis the candidate runs to the end of the text.
        colour_end = close == std::string_view::npos ? close : close + 1;
    }
    std::string_view colour = rest.substr(0, colour_end);
    // A word counts as the colour only when it both parses and passes the style check; otherwise
    // it stays part of the title.
    if (auto parsed = parse_color(colour); parsed && is_safe_style_value(colour)) {
        // A colour with zero alpha is still taken out of the title, but fill stays empty, so the
        // frame is drawn unfilled.
        if (parsed->a > 0)
            box.fill = std::string(colour);
        // When the colour was the only word, nothing is left for the title.
        rest = colour_end == std::string_view::npos ? std::string_view() : rest.substr(colour_end);
    }
    box.title = std::string(trim(rest));
    return box;
}

// The fields of participant data: `"type": "database", alias: 'Text'` – keys and values quoted or bare.
std::expected<std::vector<std::pair<std::string, std::string>>, std::string> read_fields(
    std::string_view data) {
    // Pairs keep source order and duplicates; declare() scans the whole list, so later fields can
    // override earlier ones.
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    // Commas and whitespace between fields are skipped alike, so "a: 1,, b: 2" reads two fields
    // and empty data yields an empty list.
    auto skip = [&] {
        while (i < data.size() && (is_space(data[i]) || data[i] == ','))
            ++i;
    };
    // Reads one key or value: a quoted one runs to the next matching quote with no escapes, so
    // 'say "hi"' keeps the double quotes; a bare one runs to any character in stops and is
    // trimmed.
    auto item = [&](std::string_view stops) -> std::expected<std::string, std::string> {
        if (i < data.size() && (data[i] == '"' || data[i] == '\'')) {
            std::size_t close = data.find(data[i], i + 1);
            if (close == std::string_view::npos)
                return std::unexpected(std::string("unterminated string in participant data"));
            // The quotes are dropped and the text between them is not trimmed.
            std::string text(data.substr(i + 1, close - i - 1));
            i = close + 1;
            return text;
        }
        std::size_t start = i;
        while (i < data.size() && stops.find(data[i]) == std::string_view::npos)
            ++i;
        return std::string(trim(data.substr(start, i - start)));
    };
    // Each pass reads key, colon, value; the skip() at the end of a pass also steps over the comma
    // that stopped a bare value.
    for (skip(); i < data.size(); skip()) {
        // A bare key stops at ":" or ","; meeting "," first leaves no colon and fails below.
        auto key = item(":,");
        if (!key)
            return std::unexpected(key.error());
        while (i < data.size() && is_space(data[i]))
            ++i;
        // Example: `alias 'Text'` reads the bare key "alias 'Text'" to the end of the data, so the
        // missing colon is reported here.
        if (i >= data.size() || data[i] != ':')
            return std::unexpected("expected \"" + *key + "\": value in participant data");
        ++i;
        while (i < data.size() && is_space(data[i]))
            ++i;
        // A bare value stops only at ",", so it may hold ":" as in alias: a:b.
        auto value = item(",");
        if (!value)
            return std::unexpected(value.error());
        out.emplace_back(std::move(*key), std::move(*value));
    }
    return out;
}

// "wrap: text" and "nowrap: text" ask for wrapping or not; the prefix is not part of the text.
std::optional<bool> take_wrap(std::string& text) {
    // The prefix test ignores case, so "WRAP: x" also counts; "nowrap:" never starts with "wrap:",
    // so at most one test can match.
    for (bool on : {true, false}) {
        std::string_view prefix = on ? "wrap:" : "nowrap:";
        if (text.size() >= prefix.size() &&
            to_lower(std::string_view(text).substr(0, prefix.size())) == prefix) {
            // Example: "wrap:  Long text" becomes "Long text" and the result is true; text with
            // neither prefix is left as it was, and nullopt leaves the choice to the
            // configuration.
            text = std::string(trim(std::string_view(text).substr(prefix.size())));
            return on;
        }
    }
    return std::nullopt;
}

// Builds a SequenceDiagram one statement at a time; the running state below (current line, open
// blocks, open box, pending create and destroy) is checked once more by run() after the last line.
class Parser {
  public:
    explicit Parser(std::size_t first_line) : first_line_(first_line) {}

    std::expected<SequenceDiagram, Error> run(std::string_view body) {
        std::vector<SourceLine> lines = split_lines(body);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // A line numbered 1 maps to first_line_, so every error and event carries its line in
            // the whole source.
            line_no_ = first_line_ + lines[i].number - 1;
            std::string_view line = trim(lines[i].text);
            // The header line may carry a statement after a semicolon; other statements may be joined by them
            // too.
            std::size_t start = 0;
            while (true) {
                // Semicolons split a line into statements wherever find_statement_semicolon
                // reports one; "A->>B: hi; B-->>A: ok" gives two messages.
                std::size_t semi = find_statement_semicolon(line, start);
                std::string_view part =
                    trim(line.substr(start, semi == std::string_view::npos ? line.npos : semi - start));
                // Empty pieces, as from "a;;b" or a trailing ";", are skipped.
                if (!part.empty() && !part.starts_with("%%"))
                    if (auto r = statement(part); !r)
                        return std::unexpected(r.error());
                // A piece starting with "%%" ends the line, so a semicolon after it starts no new
                // statement.
                if (semi == std::string_view::npos || part.starts_with("%%"))
                    break;
                start = semi + 1;
            }
        }
        // Every construct must be closed at the end: an open box, then the innermost open block,
        // then a pending create, then a pending destroy are reported in that order, each at the
        // line where it began.
        if (current_box_ >= 0)
            return std::unexpected(syntax_error(d_.boxes.back().line_no, "box is not closed by \"end\""));
        if (!blocks_.empty())
            return std::unexpected(syntax_error(blocks_.back(), "block is not closed by \"end\""));
        if (create_.who >= 0)
            return std::unexpected(missing_message(create_, "created"));
        if (destroy_.who >= 0)
            return std::unexpected(missing_message(destroy_, "destroyed"));
        return std::move(d_);
    }

  private:
    using Result = std::expected<void, Error>;
    // The source line of the body's first line.
    std::size_t first_line_;
    // The source line of the statement being parsed; error() and every new event use it.
    std::size_t line_no_ = 0;
    // The diagram being built; run() moves it out on success.
    SequenceDiagram d_;
    // Used as a stack: only its size and last entry matter, for "else" and "end" checks and for
    // the unclosed-block error.
    std::vector<std::size_t> blocks_;  // opening lines
    // Index into d_.boxes of the open box, or -1; boxes never nest, because statement() admits no
    // "box" while one is open.
    int current_box_ = -1;
    // A "create" or "destroy" waiting for the message that carries it out.
    struct Pending {
        // -1 means nothing is pending; a second create or destroy before the carrying message is
        // an error.
        int who = -1;
        std::size_t line = 0;
    };
    Pending create_, destroy_;
    // Grows with d_.participants in participant(), so any participant index is valid here too.
    std::vector<std::size_t> destroyed_on_;  // per participant: the line of its destroying message, or 0

    // Ties the error to the statement being parsed.
    Error error(std::string m) const { return syntax_error(line_no_, std::move(m)); }

    Error missing_message(const Pending& p, std::string_view what) const {
        return syntax_error(p.line, "\"" + d_.participants[p.who].id + "\" is " + std::string(what) +
                                        " here, so the next message must " +
                                        (what == "created" ? "be sent to it" : "be sent to or by it"));
    }

    // Nothing may happen to a participant after the message that destroyed it.
    Result alive(int p) const {
        if (p >= 0 && static_cast<std::size_t>(p) < destroyed_on_.size() && destroyed_on_[p] != 0)
            return std::unexpected(error("\"" + d_.participants[p].id + "\" was destroyed on line " +
                                         std::to_string(destroyed_on_[p])));
        return {};
    }

    // Finds an id, or adds it on first use with the id as its label and the plain kind, so
    // messages and notes can bring in participants without a declaration; lookup is linear.
    int participant(std::string_view id) {
        id = trim(id);
        for (std::size_t i = 0; i < d_.participants.size(); ++i)
            if (d_.participants[i].id == id)
                return static_cast<int>(i);
        d_.participants.push_back({std::string(id), std::string(id), ParticipantKind::Participant});
        // Keeps destroyed_on_ the same length as participants.
        destroyed_on_.push_back(0);
        return static_cast<int>(d_.participants.size() - 1);
    }

    // Example: "A@{ \"type\": \"database\", alias: 'Store' }" gives id A, a database, labelled
    // Store; "A as Alice" gives id A labelled Alice; create marks a participant that a later
    // message brings in.
    Result declare(std::string_view rest, ParticipantKind kind, bool create = false) {
        rest = trim(rest);
        std::string_view alias;
        std::string data_alias;
        // Participant data runs from the first "@{" to the first "}" after it.
        std::size_t at = rest.find("@{");
        std::string_view id_part = rest;
        if (at != std::string_view::npos) {
            std::size_t close = rest.find('}', at);
            if (close == std::string_view::npos)
                return std::unexpected(error("unterminated participant data: missing \"}\""));
            auto fields = read_fields(rest.substr(at + 2, close - at - 2));
            if (!fields)
                return std::unexpected(error(fields.error()));
            // The last non-empty "alias" wins; an empty one is ignored.
            for (const auto& [key, value] : *fields)
                if (key == "alias" && !value.empty())
                    data_alias = value;
            // Every "type" field is checked, so an unknown one fails even beside a valid one, and
            // a valid one overrides the keyword's kind: "actor A@{type: database}" makes A a
            // database.
            for (const auto& [key, raw] : *fields) {
                if (key != "type")
                    continue;
                // Matching ignores case, so "Database" selects Database.
                std::string value = to_lower(raw);
                static constexpr std::pair<std::string_view, ParticipantKind> kKinds[] = {
                    {"participant", ParticipantKind::Participant}, {"actor", ParticipantKind::Actor},
                    {"boundary", ParticipantKind::Boundary},       {"control", ParticipantKind::Control},
                    {"entity", ParticipantKind::Entity},           {"database", ParticipantKind::Database},
                    {"collections", ParticipantKind::Collections}, {"queue", ParticipantKind::Queue},
                };
                bool found = false;
                for (auto [name, k] : kKinds)
                    if (name == value)
                        kind = k, found = true;
                if (!found)
                    return std::unexpected(error("unknown participant type \"" + value + "\""));
            }
            // The id is the text before "@{"; an "as label" after "}" takes precedence over a data
            // alias.
            id_part = rest.substr(0, at);
            std::string_view after = trim(rest.substr(close + 1));
            if (starts_with_word(after, "as"))
                alias = trim(after.substr(2));
            else
                alias = data_alias;
        } else {
            // Without data, " as " with a space on each side splits id from label.
            std::size_t as = rest.find(" as ");
            if (as != std::string_view::npos) {
                id_part = rest.substr(0, as);
                alias = trim(rest.substr(as + 4));
            }
        }
        id_part = trim(id_part);
        if (id_part.empty())
            return std::unexpected(error("participant needs a name"));
        // The count before the lookup tells whether participant() has just added p.
        const std::size_t known = d_.participants.size();
        int p = participant(id_part);
        if (auto ok = alive(p); !ok)
            return ok;
        if (create) {
            // An index below known means the id was declared or used earlier, so it cannot be
            // created now.
            if (static_cast<std::size_t>(p) < known)
                return std::unexpected(
                    error("\"" + std::string(id_part) + "\" already takes part, so it cannot be created"));
            // Only one create may wait for its message at a time.
            if (create_.who >= 0)
                return std::unexpected(missing_message(create_, "created"));
            // message() requires the next message to go to p and marks it as the one that creates
            // p.
            d_.participants[p].created = true;
            create_ = {p, line_no_};
        }
        // Declaring inside a box puts the participant in it; a repeat in the same box is allowed,
        // one in another box fails.
        if (current_box_ >= 0) {
            int& box = d_.participants[p].box;
            if (box >= 0 && box != current_box_)
                return std::unexpected(error("\"" + std::string(id_part) +
                                             "\" is already in the box on line " +
                                             std::to_string(d_.boxes[box].line_no)));
            box = current_box_;
        }
        // A repeated declaration overwrites the kind, even with plain participant.
        d_.participants[p].kind = kind;
        // Without a label the previous one stays, which for a new participant is its id.
        if (!alias.empty()) {
            std::string label(alias);
            // A wrap prefix on the label is stripped and kept as this participant's own wrap
            // choice.
            d_.participants[p].wrap = take_wrap(label);
            d_.participants[p].label = std::move(label);
        }
        return {};
    }

    Result note(std::string_view rest) {
        SeqEvent e;
        e.kind = EventKind::Note;
        e.line_no = line_no_;
        rest = trim(rest);
        // Placement words are matched on a lowered copy, and the skip offsets are applied to the
        // original so the note text keeps its case.
        std::string lower = to_lower(rest);
        std::size_t skip = 0;
        if (lower.starts_with("left of"))
            e.place = NotePlace::LeftOf, skip = 7;
        else if (lower.starts_with("right of"))
            e.place = NotePlace::RightOf, skip = 8;
        else if (lower.starts_with("over"))
            e.place = NotePlace::Over, skip = 4;
        else
            return std::unexpected(error("a note is \"left of\", \"right of\" or \"over\" a participant"));
        rest = rest.substr(skip);
        // The first colon splits placement from text, so "over A: time: 5s" has the text "time:
        // 5s".
        std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos)
            return std::unexpected(error("expected \":\" and the note text"));
        std::string_view who = trim(rest.substr(0, colon));
        e.text = std::string(trim(rest.substr(colon + 1)));
        e.wrap = take_wrap(e.text);
        // "over A, B" spans two participants; without a comma, to equals from.
        std::size_t comma = who.find(',');
        if (who.empty())
            return std::unexpected(error("a note needs a participant"));
        // Rejects ", B" with nothing before the comma.
        if (trim(who.substr(0, comma)).empty())
            return std::unexpected(error("a note needs a participant"));
        e.from = participant(who.substr(0, comma));
        // Side notes may also name two participants; to is stored, but the renderer places those
        // by from only.
        e.to = comma == std::string_view::npos ? e.from : participant(who.substr(comma + 1));
        if (auto ok = alive(e.from); !ok)
            return ok;
        if (auto ok = alive(e.to); !ok)
            return ok;
        d_.events.push_back(std::move(e));
        return {};
    }

    // Example: "A->>+B: hello" gives a solid message from A to B with an arrow head that activates
    // B and carries the text "hello".
    Result message(std::string_view s) {
        // Find the first arrow; the text before it names the sender.
        for (std::size_t i = 0; i < s.size(); ++i) {
            // Every arrow spelling begins with one of these four characters; the first position
            // where any spelling matches splits sender from the rest.
            if (s[i] != '-' && s[i] != '<' && s[i] != '/' && s[i] != '\\')
                continue;
            // At one position the table's order decides, and the first spelling that matches is
            // used.
            for (const ArrowToken& a : kArrows) {
                if (!s.substr(i).starts_with(a.text))
                    continue;
                SeqEvent e;
                e.kind = EventKind::Message;
                e.line_no = line_no_;
                e.line = a.line;
                e.head = a.head;
                e.both_ends = a.both;
                e.head_at_start = a.at_start;
                // "A()->>B" marks a connection circle at the sender; the "()" is cut from the
                // name.
                std::string_view from = trim(s.substr(0, i));
                if (from.ends_with("()"))
                    e.circle_from = true, from = trim(from.substr(0, from.size() - 2));
                std::string_view rest = s.substr(i + a.text.size());
                rest = trim(rest);
                // At most one of "+" and "-" is read: "+" activates the receiver, "-" deactivates
                // the sender.
                if (!rest.empty() && rest.front() == '+')
                    e.activate_target = true, rest.remove_prefix(1);
                else if (!rest.empty() && rest.front() == '-')
                    e.deactivate_source = true, rest.remove_prefix(1);
                rest = trim(rest);
                if (rest.starts_with("()"))
                    e.circle_to = true, rest.remove_prefix(2);
                // The first colon after the arrow ends the receiver; with no colon the text stays
                // empty and no wrap choice is set.
                std::size_t colon = rest.find(':');
                std::string_view to = trim(rest.substr(0, colon));
                if (from.empty())
                    return std::unexpected(error("a message needs a sender before the arrow"));
                if (to.empty())
                    return std::unexpected(error("a message needs a receiver after the arrow"));
                if (colon != std::string_view::npos) {
                    e.text = std::string(trim(rest.substr(colon + 1)));
                    e.wrap = take_wrap(e.text);
                }
                // Names are looked up only after both are known non-empty, so a rejected message
                // adds no participant.
                e.from = participant(from);
                e.to = participant(to);
                if (auto ok = alive(e.from); !ok)
                    return ok;
                if (auto ok = alive(e.to); !ok)
                    return ok;
                // A pending create is carried out only by a message sent to that participant; any
                // other message first is an error.
                if (create_.who >= 0) {
                    if (e.to != create_.who)
                        return std::unexpected(missing_message(create_, "created"));
                    e.creates = true;
                    create_ = {};
                }
                // A pending destroy is carried out by a message to or from that participant; from
                // then on alive() rejects it.
                if (destroy_.who >= 0) {
                    if (e.to != destroy_.who && e.from != destroy_.who)
                        return std::unexpected(missing_message(destroy_, "destroyed"));
                    e.destroys = destroy_.who;
                    destroyed_on_[destroy_.who] = line_no_;
                    destroy_ = {};
                }
                d_.events.push_back(std::move(e));
                return {};
            }
        }
        // With no arrow anywhere the statement is reported by at most its first 40 characters.
        return std::unexpected(error("unrecognised statement \"" + std::string(s.substr(0, 40)) + "\""));
    }

    Result block_start(BlockKind kind, std::string_view text) {
        SeqEvent e;
        e.kind = EventKind::BlockStart;
        e.block = kind;
        e.text = std::string(trim(text));
        e.line_no = line_no_;
        d_.events.push_back(std::move(e));
        // The opening line is kept so an unclosed block is reported where it began.
        blocks_.push_back(line_no_);
        // Opening a 65th block while 64 are still open fails.
        if (blocks_.size() > 64)
            return std::unexpected(error("blocks nested deeper than 64"));
        return {};
    }

    // Keywords are tried in a fixed order and anything unmatched is read as a message, so an
    // unknown keyword without an arrow ends as "unrecognised statement".
    Result statement(std::string_view s) {
        // Inside a box only declarations and its "end" are allowed, so blocks and boxes never
        // interleave and the first "end" after "box" always closes the box.
        if (current_box_ >= 0 && !starts_with_word(s, "participant") && !starts_with_word(s, "actor") &&
            !starts_with_word(s, "create") && !starts_with_word(s, "end"))
            return std::unexpected(error("a box holds only participant and actor declarations"));
        if (starts_with_word(s, "participant"))
            return declare(s.substr(11), ParticipantKind::Participant);
        if (starts_with_word(s, "actor"))
            return declare(s.substr(5), ParticipantKind::Actor);
        if (starts_with_word(s, "create")) {
            std::string_view rest = trim(s.substr(6));
            if (starts_with_word(rest, "participant"))
                return declare(rest.substr(11), ParticipantKind::Participant, true);
            if (starts_with_word(rest, "actor"))
                return declare(rest.substr(5), ParticipantKind::Actor, true);
            return std::unexpected(error("\"create\" is followed by participant or actor"));
        }
        if (starts_with_word(s, "destroy")) {
            // The destroy waits for the next message, which must be sent to or by this
            // participant.
            std::string_view who = trim(s.substr(7));
            if (who.empty())
                return std::unexpected(error("which participant?"));
            int p = participant(who);
            if (auto ok = alive(p); !ok)
                return ok;
            if (destroy_.who >= 0)
                return std::unexpected(missing_message(destroy_, "destroyed"));
            destroy_ = {p, line_no_};
            return {};
        }
        if (starts_with_word(s, "title")) {
            std::string_view t = trim(s.substr(5));
            // "title Text" and "title: Text" both set the title; a later title replaces an earlier
            // one.
            if (!t.empty() && t.front() == ':')
                t = trim(t.substr(1));
            d_.title = std::string(t);
            return {};
        }
        // These statements are accepted and dropped; nothing from them reaches the model.
        if (starts_with_word(s, "accTitle") || starts_with_word(s, "accDescr") ||
            starts_with_word(s, "link") || starts_with_word(s, "links") ||
            starts_with_word(s, "properties") || starts_with_word(s, "details"))
            return {};
        if (starts_with_word(s, "autonumber")) {
            SeqEvent e;
            e.kind = EventKind::Autonumber;
            e.line_no = line_no_;
            // Accepted forms are "autonumber" (start 1, step 1), "autonumber off", "autonumber 10"
            // and "autonumber 10 5"; each is an event, so numbering can change part way through.
            std::string_view rest = trim(s.substr(10));
            if (rest == "off") {
                e.numbering = false;
            } else if (!rest.empty()) {
                std::size_t sp = rest.find(' ');
                // Accepts 1 to 6 decimal digits only, which keeps the value at most 999999 and
                // inside int; "-1" and "1e3" are rejected.
                auto number = [](std::string_view v, int& out) {
                    v = trim(v);
                    if (v.empty() || v.size() > 6)
                        return false;
                    int n = 0;
                    for (char c : v) {
                        if (c < '0' || c > '9')
                            return false;
                        n = n * 10 + (c - '0');
                    }
                    out = n;
                    return true;
                };
                // The first space splits start from step; "autonumber 10 5" sets start 10 and step
                // 5, while "autonumber 10" keeps step 1.
                if (!number(rest.substr(0, sp), e.number_start) ||
                    (sp != std::string_view::npos && !number(rest.substr(sp + 1), e.number_step)))
                    return std::unexpected(error("autonumber takes a start and a step"));
            }
            d_.events.push_back(std::move(e));
            return {};
        }
        if (starts_with_word(s, "activate") || starts_with_word(s, "deactivate")) {
            // "activate" and "deactivate" are 8 and 10 characters long, which the substr below
            // relies on.
            bool on = starts_with_word(s, "activate");
            std::string_view who = trim(s.substr(on ? 8 : 10));
            if (who.empty())
                return std::unexpected(error("which participant?"));
            // Whether the participant is active is not checked here; the renderer reports an
            // unmatched deactivate.
            SeqEvent e;
            e.kind = on ? EventKind::Activate : EventKind::Deactivate;
            e.from = participant(who);
            if (auto ok = alive(e.from); !ok)
                return ok;
            e.line_no = line_no_;
            d_.events.push_back(std::move(e));
            return {};
        }
        if (starts_with_word(s, "note"))
            return note(s.substr(4));
        if (starts_with_word(s, "box")) {
            // A box may open only outside every block.
            if (!blocks_.empty())
                return std::unexpected(error("a box groups participants outside loops and other blocks"));
            // Statements that follow are limited to declarations until "end".
            d_.boxes.push_back(parse_box(s.substr(3), line_no_));
            current_box_ = static_cast<int>(d_.boxes.size() - 1);
            return {};
        }
        static constexpr std::pair<std::string_view, BlockKind> kBlocks[] = {
            {"loop", BlockKind::Loop},   {"alt", BlockKind::Alt},      {"opt", BlockKind::Opt},
            {"par", BlockKind::Par},     {"par_over", BlockKind::Par}, {"critical", BlockKind::Critical},
            {"break", BlockKind::Break}, {"rect", BlockKind::Rect},
        };
        for (auto [word, kind] : kBlocks)
            if (starts_with_word(s, word))
                return block_start(kind, s.substr(word.size()));
        if (starts_with_word(s, "else") || starts_with_word(s, "and") || starts_with_word(s, "option")) {
            // n is the keyword's length, used to cut the label and in the error text.
            std::size_t n = starts_with_word(s, "else") ? 4 : starts_with_word(s, "and") ? 3 : 6;
            // Any open block accepts these dividers; the text after the keyword becomes the
            // section label.
            if (blocks_.empty())
                return std::unexpected(error("\"" + std::string(s.substr(0, n)) + "\" outside a block"));
            SeqEvent e;
            e.kind = EventKind::BlockElse;
            e.text = std::string(trim(s.substr(n)));
            e.line_no = line_no_;
            d_.events.push_back(std::move(e));
            return {};
        }
        if (starts_with_word(s, "end")) {
            // Since a box admits no blocks, an "end" while a box is open closes the box and emits
            // no event.
            if (current_box_ >= 0) {
                current_box_ = -1;
                return {};
            }
            if (blocks_.empty())
                return std::unexpected(error("\"end\" without a block"));
            // Closes the innermost block; its BlockEnd pairs with the latest unmatched BlockStart.
            blocks_.pop_back();
            SeqEvent e;
            e.kind = EventKind::BlockEnd;
            e.line_no = line_no_;
            d_.events.push_back(std::move(e));
            return {};
        }
        return message(s);
    }
};

}  // namespace

// A fresh Parser per call, so no state carries between diagrams.
std::expected<SequenceDiagram, Error> parse_sequence(std::string_view body, std::size_t first_line) {
    return Parser(first_line).run(body);
}

}  // namespace mermaid
