/*
 * Expands macros that are defined within the same token list. expand_macros reads from an Input
 * stack and hands definition commands to define, which records them in a name-to-Macro map. Each
 * use of a defined name is replaced by the body built in substitute, and that body is pushed back
 * onto the input to be read again. Every pending token carries the depth of the expansion that
 * produced it, and the loop checks depth, expansion count and the total number of produced tokens
 * against MacroLimits. A name is only a macro once its definition has been read; earlier uses pass
 * through as plain commands.
 */
#include "mathset/parser/macros.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace mathset {

namespace {

using K = Token::Kind;

struct Macro {
    // The count includes the optional first argument. When default_first is set, that argument is
    // read as [..] and falls back to the stored default.
    std::size_t params = 0;
    std::optional<Tokens> default_first;  // \newcommand's optional first argument
    Tokens body;
};

bool is_definition(const Token& t) {
    return t.kind == K::Command && (t.text == "newcommand" || t.text == "renewcommand" ||
                                    t.text == "providecommand" || t.text == "def");
}

ParseError malformed(std::string text) {
    return ParseError::malformed(std::move(text));
}

// The tokens still to read, next at the back, each with the expansion depth it came from.
class Input {
  public:
    // Tokens are stored in reverse, so the first token sits at the back, where peek and take work
    // in constant time; every token starts at depth 0.
    explicit Input(Tokens tokens) {
        pending_.reserve(tokens.size());
        for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
            pending_.push_back({std::move(*it), 0});
        }
    }
    bool empty() const { return pending_.empty(); }
    const Token* peek() const { return pending_.empty() ? nullptr : &pending_.back().token; }
    // Requires a non-empty input; the caller checks empty first.
    std::size_t depth() const { return pending_.back().depth; }
    Token take() {
        Token t = std::move(pending_.back().token);
        pending_.pop_back();
        return t;
    }
    void skip_spaces() {
        while (!pending_.empty() && pending_.back().token.kind == K::Space) {
            pending_.pop_back();
        }
    }
    // One argument: a braced group's contents or a single token.
    std::expected<Tokens, ParseError> argument() {
        skip_spaces();
        if (pending_.empty()) {
            return std::unexpected(malformed("missing macro argument"));
        }
        // A token that is not a brace is the whole argument, so \f x y passes only x.
        if (pending_.back().token.kind != K::BeginGroup) {
            return Tokens{take()};
        }
        pending_.pop_back();
        Tokens out;
        // Inner braces are kept and counted, and only the outer pair is dropped. Example: {a{b}}
        // gives a, {, b, }.
        std::size_t depth = 0;
        while (!pending_.empty()) {
            Token t = take();
            if (t.kind == K::BeginGroup) {
                ++depth;
            } else if (t.kind == K::EndGroup) {
                if (depth == 0) {
                    return out;
                }
                --depth;
            }
            out.push_back(std::move(t));
        }
        return std::unexpected(malformed("unmatched '{' in macro argument"));
    }
    // [text] when the next token opens one; its contents.
    std::optional<Tokens> option() {
        // There is no nesting: the contents end at the first ], and if no ] follows, the rest of
        // the input is taken.
        skip_spaces();
        if (pending_.empty() || !pending_.back().token.is_char(U'[')) {
            return std::nullopt;
        }
        pending_.pop_back();
        Tokens out;
        while (!pending_.empty() && !pending_.back().token.is_char(U']')) {
            out.push_back(take());
        }
        if (!pending_.empty()) {
            pending_.pop_back();
        }
        return out;
    }
    // Tokens are pushed in reverse so that tokens[0] is read next; each copy gets the given depth.
    void push_front(const Tokens& tokens, std::size_t depth) {
        for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
            pending_.push_back({*it, depth});
        }
    }

  private:
    struct Entry {
        Token token;
        std::size_t depth = 0;
    };
    std::vector<Entry> pending_;
};

// Only a single character token from 0 to 9 counts; 10 is two tokens and gives nullopt.
std::optional<std::size_t> digit(const Tokens& t) {
    if (t.size() == 1 && t[0].kind == K::Char && t[0].ch >= U'0' && t[0].ch <= U'9') {
        return static_cast<std::size_t>(t[0].ch - U'0');
    }
    return std::nullopt;
}

// \newcommand{\name}[n][default]{body} and its siblings; \def\name#1#2{body}.
std::optional<ParseError> define(const Token& word, Input& in,
                                 std::unordered_map<std::string, Macro>& macros) {
    in.skip_spaces();
    std::optional<std::string> name;
    if (word.text != "def") {
        if (in.peek() && in.peek()->is_char(U'*')) {
            in.take();
        }
        auto target = in.argument();
        if (!target) {
            return target.error();
        }
        // The name must be exactly one command token, as in {\foo}; anything else leaves name
        // unset and leads to the error below.
        if (target->size() == 1 && (*target)[0].kind == K::Command) {
            name = (*target)[0].text;
        }
    } else if (in.peek() && in.peek()->kind == K::Command) {
        name = in.take().text;
    }
    if (!name) {
        return malformed("\\" + word.text + " needs a command name");
    }
    Macro m;
    if (word.text == "def") {
        // #1#2...: the parameters in order, up to the body's brace.
        while (in.peek() && in.peek()->is_char(U'#')) {
            in.take();
            const Token* n = in.peek();
            // Example: for the third parameter m.params is 2, so the token after # must be the
            // character 3.
            if (!n || n->kind != K::Char || n->ch != static_cast<char32_t>(U'1' + m.params)) {
                return malformed("\\def parameters must be #1, #2, ... in order");
            }
            in.take();
            ++m.params;
        }
        in.skip_spaces();
        // The brace is required here because argument would otherwise take a single token as the
        // whole body.
        if (!in.peek() || in.peek()->kind != K::BeginGroup) {
            return malformed("\\def needs a body in braces");
        }
    } else if (auto count = in.option()) {
        auto n = digit(*count);
        if (!n || *n > 9) {
            return malformed("macro argument count must be 0 to 9");
        }
        m.params = *n;
        m.default_first = in.option();
        // The optional argument fills parameter 1, so a macro with zero parameters has no slot for
        // it.
        if (m.default_first && m.params == 0) {
            return malformed("macro with an optional argument needs at least one argument");
        }
    }
    if (m.params > 9) {
        return malformed("macro argument count must be 0 to 9");
    }
    auto body = in.argument();
    if (!body) {
        return body.error();
    }
    m.body = std::move(*body);
    // providecommand keeps an existing definition. Its body has still been read, so the input
    // moves past it; the other forms replace the old definition.
    if (word.text == "providecommand" && macros.contains(*name)) {
        return std::nullopt;
    }
    macros.insert_or_assign(*name, std::move(m));
    return std::nullopt;
}

// The body with #n replaced by the arguments; none once it would pass `budget` tokens.
std::optional<Tokens> substitute(const Macro& m, const std::vector<Tokens>& args, std::size_t budget) {
    Tokens out;
    for (std::size_t i = 0; i < m.body.size(); ++i) {
        const Token& t = m.body[i];
        // A # at the end of the body, or followed by anything other than 1 to 9, is copied as is.
        if (t.is_char(U'#') && i + 1 < m.body.size()) {
            const Token& n = m.body[i + 1];
            if (n.kind == K::Char && n.ch >= U'1' && n.ch <= U'9') {
                // Example: body #2#1 with arguments a and b gives b a.
                const std::size_t k = n.ch - U'1';
                if (k < args.size()) {
                    // Argument tokens count against the budget just like body tokens.
                    if (out.size() + args[k].size() > budget) {
                        return std::nullopt;
                    }
                    out.insert(out.end(), args[k].begin(), args[k].end());
                }
                ++i;  // #n beyond the arguments stands for nothing
                continue;
            }
        }
        if (out.size() >= budget) {
            return std::nullopt;
        }
        out.push_back(t);
    }
    return out;
}

}  // namespace

std::expected<Tokens, ParseError> expand_macros(Tokens tokens, const MacroLimits& limits) {
    // Without any definition command nothing can be a macro, so the input is returned untouched.
    bool defines = false;
    for (const Token& t : tokens) {
        defines = defines || is_definition(t);
    }
    if (!defines) {
        return tokens;
    }
    std::unordered_map<std::string, Macro> macros;
    Input in(std::move(tokens));
    Tokens out;
    std::size_t produced = 0;
    std::size_t expansions = 0;
    while (!in.empty()) {
        // The depth is read before take, because it belongs to the token about to be taken.
        const std::size_t depth = in.depth();
        Token t = in.take();
        if (is_definition(t)) {
            if (auto err = define(t, in, macros)) {
                return std::unexpected(*err);
            }
            continue;
        }
        auto it = t.kind == K::Command ? macros.find(t.text) : macros.end();
        if (it == macros.end()) {
            out.push_back(std::move(t));
            continue;
        }
        // Example: with max_depth 2, \def\a{\a}\a expands at depths 0 and 1, and the third \a,
        // read at depth 2, fails.
        if (depth + 1 > limits.max_depth) {
            return std::unexpected(
                malformed("macros nest deeper than " + std::to_string(limits.max_depth) + " levels"));
        }
        // Counts every use across the whole input, whether nested or not.
        if (++expansions > limits.max_expansions) {
            return std::unexpected(
                malformed("more than " + std::to_string(limits.max_expansions) + " macro expansions"));
        }
        const Macro& m = it->second;
        std::vector<Tokens> args;
        std::size_t first = 0;
        if (m.default_first) {
            auto opt = in.option();
            // Without a [..] after the name, a copy of the stored default is used.
            args.push_back(opt ? std::move(*opt) : *m.default_first);
            first = 1;
        }
        for (std::size_t k = first; k < m.params; ++k) {
            auto a = in.argument();
            if (!a) {
                return std::unexpected(a.error());
            }
            args.push_back(std::move(*a));
        }
        // produced never exceeds max_tokens at this point, because it only grows by a body that
        // fitted the remaining budget, so the subtraction cannot wrap.
        auto body = substitute(m, args, limits.max_tokens - produced);
        if (body) {
            produced += body->size();
        }
        if (!body || produced > limits.max_tokens) {
            return std::unexpected(
                malformed("macro expansion exceeds " + std::to_string(limits.max_tokens) + " tokens"));
        }
        // The body is read before anything that followed the call, so macros inside it expand in
        // turn, one level deeper.
        in.push_front(*body, depth + 1);
    }
    return out;
}

}  // namespace mathset
