/*
 * Rewrites a token list in stages before parsing, and apply runs the stages in a fixed order.
 * bracket_groups turns a brace-wrapped single bracket or parenthesis into the bare character.
 * font_switches turns {\bf x}-style groups into \mathbf{x}-style commands. convert_infix runs once
 * per word and turns a brace group holding \over, \choose, \atop or \above into a prefix command
 * with braced operands. While it reads, convert_infix keeps a stack of Layer records and stores
 * each finished rewrite as a chunk in a side list; at the end, flatten expands the chunk
 * references back into one token list.
 */
#include "mathset/parser/group_rules.h"

#include <optional>

namespace mathset::group_rules {

namespace {

using K = Token::Kind;

// With parens set, matches a Char token holding ( or ); otherwise it matches [ or ]. A token of
// any other kind never matches.
bool is_bracket_or_paren(const Token& t, bool parens) {
    if (t.kind != K::Char) {
        return false;
    }
    return parens ? (t.ch == U'(' || t.ch == U')') : (t.ch == U'[' || t.ch == U']');
}

// {[}  { (}  { ( }  become the bare character, so brackets can be written as groups.
Tokens bracket_groups(const Tokens& in) {
    Tokens out;
    out.reserve(in.size());
    std::size_t i = 0;
    // True only when k is in range and in[k] has that kind, so a lookahead past the end gives
    // false instead of reading out of bounds.
    auto at = [&](std::size_t k, K kind) { return k < in.size() && in[k].kind == kind; };
    while (i < in.size()) {
        if (at(i, K::BeginGroup)) {
            // Brackets allow no inner space: the three tokens {, [, } are consumed and only [ is
            // kept.
            if (i + 2 < in.size() && is_bracket_or_paren(in[i + 1], false) && at(i + 2, K::EndGroup)) {
                out.push_back(in[i + 1]);
                i += 3;
                continue;
            }
            // Parentheses need a space after the brace and allow one more before the closing
            // brace; a bare {(} is copied unchanged.
            if (at(i + 1, K::Space) && i + 2 < in.size() && is_bracket_or_paren(in[i + 2], true)) {
                if (at(i + 3, K::EndGroup)) {
                    out.push_back(in[i + 2]);
                    i += 4;
                    continue;
                }
                if (at(i + 3, K::Space) && at(i + 4, K::EndGroup)) {
                    out.push_back(in[i + 2]);
                    i += 5;
                    continue;
                }
            }
        }
        out.push_back(in[i]);
        ++i;
    }
    return out;
}

// Maps the six listed font switches to their math commands, e.g. \bf to mathbf; any other command,
// or any non-command token, gives nullopt.
std::optional<std::string> switch_target(const Token& t) {
    if (t.kind != K::Command) {
        return std::nullopt;
    }
    for (const char* w : {"cal", "rm", "bf", "it", "sf", "tt"}) {
        if (t.text == w) {
            return std::string("math") + w;
        }
    }
    return std::nullopt;
}

// {\bf x} becomes \mathbf{x}; the switch word and the spaces after it and before the brace go.
Tokens font_switches(const Tokens& in) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // match links each brace to its partner's index in both directions; a brace without a partner
    // stays kNone and is never rewritten.
    std::vector<std::size_t> match(in.size(), kNone);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i].kind == K::BeginGroup) {
            open.push_back(i);
        } else if (in[i].kind == K::EndGroup && !open.empty()) {
            match[open.back()] = i;
            match[i] = open.back();
            open.pop_back();
        }
    }
    // For each closing brace of a rewritten group: where its contents start in the output.
    std::vector<std::size_t> content_start(in.size(), kNone);
    Tokens out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const Token& t = in[i];
        // Only a matched { whose very next token is a switch command is rewritten; a space between
        // the brace and the switch prevents the rewrite.
        if (t.kind == K::BeginGroup && match[i] != kNone && i + 1 < in.size()) {
            if (auto target = switch_target(in[i + 1])) {
                out.push_back(Token::command(*target));
                out.push_back(t);
                // The start is recorded on the matching }. When that brace is reached, trailing
                // spaces can be trimmed back to this point but not into tokens emitted before the
                // group.
                content_start[match[i]] = out.size();
                i += 2;
                // Spaces after the switch word are dropped, so {\bf x} gives \mathbf, {, x, }.
                while (i < in.size() && in[i].kind == K::Space) {
                    ++i;
                }
                continue;
            }
        }
        if (t.kind == K::EndGroup && content_start[i] != kNone) {
            // Example: {\it a } has already emitted \mathit, {, a and a space when } is reached;
            // the space is popped, so the group closes as {a}.
            while (out.size() > content_start[i] && out.back().kind == K::Space) {
                out.pop_back();
            }
        }
        out.push_back(t);
        ++i;
    }
    return out;
}

// Finished infix layers are kept as chunks and referenced from their enclosing layer, so that deeply
// nested rewrites move every token a bounded number of times instead of once per level.
struct Piece {
    Token token;
    // A Piece is either a literal token (chunk is kNoChunk) or a reference to chunks[chunk], in
    // which case its token is empty and ignored.
    std::size_t chunk = kNoChunk;
    static constexpr std::size_t kNoChunk = static_cast<std::size_t>(-1);
};
using Pieces = std::vector<Piece>;

// One brace level of convert_infix's reading. The bottom layer is the whole input; each layer
// above it is an open group in which the current pass's word was found.
struct Layer {
    Pieces pieces;
    std::vector<std::size_t> open;  // positions of this layer's unclosed `{`
    // Set only on layers opened by the word; in such a layer, pieces holds what follows the latest
    // word.
    bool infix = false;
    std::vector<Pieces> heads;  // pieces before each infix word
};

// A chunk reference never counts as space, even if the chunk itself begins with a space token.
bool is_space(const Piece& p) {
    return p.chunk == Piece::kNoChunk && p.token.kind == K::Space;
}

void append_token(Pieces& out, Token t) {
    out.push_back(Piece{std::move(t)});
}

// Wraps part in a new brace pair without its leading and trailing spaces; an all-space part gives
// an empty {}. The pieces are moved out, so part must not be read afterwards.
void append_trimmed(Pieces& out, Pieces& part) {
    std::size_t b = 0;
    std::size_t e = part.size();
    while (b < e && is_space(part[b])) {
        ++b;
    }
    while (e > b && is_space(part[e - 1])) {
        --e;
    }
    append_token(out, Token::of(K::BeginGroup));
    out.insert(out.end(), std::make_move_iterator(part.begin() + static_cast<std::ptrdiff_t>(b)),
               std::make_move_iterator(part.begin() + static_cast<std::ptrdiff_t>(e)));
    append_token(out, Token::of(K::EndGroup));
}

// Walks the chunk tree with an explicit stack instead of recursion, so nesting depth does not grow
// the call stack. Each chunk is expanded where its reference sits, which restores the token order
// of the layers. Tokens are moved out, leaving top and chunks emptied.
Tokens flatten(Pieces& top, std::vector<Pieces>& chunks) {
    Tokens out;
    std::vector<std::pair<Pieces*, std::size_t>> stack{{&top, 0}};
    while (!stack.empty()) {
        auto& [list, i] = stack.back();
        if (i == list->size()) {
            stack.pop_back();
            continue;
        }
        Piece& piece = (*list)[i++];
        if (piece.chunk == Piece::kNoChunk) {
            out.push_back(std::move(piece.token));
        } else {
            stack.emplace_back(&chunks[piece.chunk], 0);
        }
    }
    return out;
}

// Steps `i` over the spaces and the dimension (digits, point, unit letters) after in[i].
void skip_dimension(const Tokens& in, std::size_t& i) {
    // Example: for \above 0.4pt with i on \above, i ends on t, and the caller's loop increment
    // then moves past it. If no digit, point or minus follows the spaces, i stays on the word and
    // the spaces are kept.
    std::size_t j = i + 1;
    while (j < in.size() && in[j].kind == K::Space) {
        ++j;
    }
    bool number = false;
    while (j < in.size() && in[j].kind == K::Char &&
           ((in[j].ch >= U'0' && in[j].ch <= U'9') || in[j].ch == U'.' || in[j].ch == U'-')) {
        number = true;
        ++j;
    }
    if (!number) {
        return;
    }
    while (j < in.size() && in[j].kind == K::Space) {
        ++j;
    }
    // At most two lowercase letters count as the unit; a third letter stays in the stream.
    for (int letters = 0;
         letters < 2 && j < in.size() && in[j].kind == K::Char && in[j].ch >= U'a' && in[j].ch <= U'z';
         ++letters) {
        ++j;
    }
    i = j - 1;
}

// Is there an infix word (\over, \choose, \atop, \above) outside every group and environment?
bool top_level_infix(const Tokens& in) {
    // A formula that opens with a math shift, \( or \[ is never treated as having a top-level
    // infix word.
    if (!in.empty() && (in.front().kind == K::MathShift || in.front().kind == K::DisplayShift ||
                        in.front().is_command("(") || in.front().is_command("["))) {
        return false;
    }
    std::size_t braces = 0;
    std::size_t envs = 0;
    for (const Token& t : in) {
        if (t.kind == K::BeginGroup) {
            ++braces;
        } else if (t.kind == K::EndGroup) {
            // The counts stop at zero, so a stray } or \end cannot wrap around to a huge value and
            // hide later words.
            braces -= braces > 0 ? 1 : 0;
        } else if (t.is_command("begin")) {
            ++envs;
        } else if (t.is_command("end")) {
            envs -= envs > 0 ? 1 : 0;
        } else if (braces == 0 && envs == 0 &&
                   (t.is_command("over") || t.is_command("choose") || t.is_command("atop") ||
                    t.is_command("above"))) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Rewrites every group that contains this pass's word; for example, {a \over b} becomes
// \frac{a}{b}. pass must be 0 to 3, because it indexes kWords and kCommands together.
Tokens convert_infix(Tokens in, int pass) {
    static constexpr const char* kWords[] = {"over", "choose", "atop", "above"};
    static constexpr const char* kCommands[] = {"frac", "binom", "@atop", "frac"};
    const char* word = kWords[pass];
    const char* command = kCommands[pass];
    std::vector<Pieces> chunks;
    std::vector<Layer> layers(1);
    // Stores the finished pieces as a chunk and leaves one reference in the layer on top at the
    // time of the call, which after a pop is the enclosing layer.
    auto emit_chunk = [&](Pieces chunk) {
        chunks.push_back(std::move(chunk));
        layers.back().pieces.push_back(Piece{Token{}, chunks.size() - 1});
    };
    for (std::size_t i = 0; i < in.size(); ++i) {
        auto& t = in[i];
        Layer& cur = layers.back();
        if (t.kind == K::BeginGroup) {
            append_token(cur.pieces, std::move(t));
            cur.open.push_back(cur.pieces.size() - 1);
        } else if (t.kind == K::EndGroup) {
            // The layer's own group ends here. Its opening { was cut from the parent when the word
            // was seen, and this } is not copied, so the rewrite replaces the whole group. With
            // two words, {a \over b \over c} gives \frac{a}\frac{b}{c}.
            if (cur.infix && cur.open.empty()) {
                Layer done = std::move(layers.back());
                layers.pop_back();
                Pieces chunk;
                for (auto& head : done.heads) {
                    append_token(chunk, Token::command(command));
                    append_trimmed(chunk, head);
                }
                append_trimmed(chunk, done.pieces);
                emit_chunk(std::move(chunk));
                continue;
            }
            if (!cur.open.empty()) {
                cur.open.pop_back();
            }
            append_token(cur.pieces, std::move(t));
        } else if (t.is_command(word)) {
            if (pass == 3) {
                // \above's rule thickness: the fraction keeps the font's.
                skip_dimension(in, i);
            }
            // The word belongs to this layer's innermost open brace. Everything after that brace
            // becomes the first head, and resize removes the brace itself from the parent.
            if (!cur.open.empty()) {
                std::size_t p = cur.open.back();
                cur.open.pop_back();
                Layer next;
                next.infix = true;
                next.heads.emplace_back(
                    std::make_move_iterator(cur.pieces.begin() + static_cast<std::ptrdiff_t>(p + 1)),
                    std::make_move_iterator(cur.pieces.end()));
                cur.pieces.resize(p);
                layers.push_back(std::move(next));
            } else if (cur.infix) {
                cur.heads.push_back(std::move(cur.pieces));
                cur.pieces.clear();
            } else {
                // A word with no enclosing group stays in place as an ordinary token.
                append_token(cur.pieces, std::move(t));
            }
        } else {
            append_token(cur.pieces, std::move(t));
        }
    }
    // Unclosed infix layers go back as they were read; the parser reports the open brace.
    while (layers.size() > 1) {
        Layer done = std::move(layers.back());
        layers.pop_back();
        Pieces chunk;
        // The layer's head and tail are rejoined with the word, and the opening brace removed when
        // the layer began is put back. No closing brace is added, because none was read.
        append_token(chunk, Token::of(K::BeginGroup));
        for (auto& head : done.heads) {
            chunk.insert(chunk.end(), std::make_move_iterator(head.begin()),
                         std::make_move_iterator(head.end()));
            append_token(chunk, Token::command(word));
        }
        chunk.insert(chunk.end(), std::make_move_iterator(done.pieces.begin()),
                     std::make_move_iterator(done.pieces.end()));
        emit_chunk(std::move(chunk));
    }
    return flatten(layers.front().pieces, chunks);
}

// Each stage reads the output of the one before. The four passes run over, choose, atop and above
// in that order, and each pass converts only its own word.
Tokens apply(Tokens tokens) {
    Tokens t = bracket_groups(tokens);
    t = font_switches(t);
    if (top_level_infix(t)) {
        // The whole formula is the group of a top-level \over.
        t.insert(t.begin(), Token::of(K::BeginGroup));
        t.push_back(Token::of(K::EndGroup));
    }
    for (int pass = 0; pass < 4; ++pass) {
        t = convert_infix(std::move(t), pass);
    }
    return t;
}

}  // namespace mathset::group_rules
