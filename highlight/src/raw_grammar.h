// A TextMate grammar as its file describes it, read in place from the packed form: rules,
// captures and repositories before any compilation. Opened once per scope name and shared
// read-only by every compiled grammar.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "packed_grammar.h"

namespace highlight {

using RawRule = packed::Rule;

class RawGrammar {
  public:
    // The packed form, or JSON text (packed first), copied. Every offset and index is checked
    // here, so the accessors below never read outside the grammar.
    static std::expected<std::unique_ptr<RawGrammar>, std::string> open(std::string_view bytes);
    // The same, read where it lies when `bytes` is a packed form on a 4-byte boundary (it must then
    // outlast the grammar); copied otherwise.
    static std::expected<std::unique_ptr<RawGrammar>, std::string> open_in_place(std::string_view bytes);

    std::string_view scope_name() const { return *text(header_.scope_name); }
    std::optional<std::string_view> injection_selector() const { return text(header_.injection_selector); }
    const RawRule* self() const { return &rules_[header_.self]; }
    // The grammar's top-level repository.
    packed::List repository() const { return header_.repository; }

    struct Injection {
        std::string_view selector;
        const RawRule* rule;
    };
    // Injections declared by the grammar itself, in file order.
    std::vector<Injection> injections() const;

    std::optional<std::string_view> text(packed::Text t) const {
        if (t.size == packed::kAbsent) {
            return std::nullopt;
        }
        return text_.substr(t.offset, t.size);
    }
    static bool present(packed::List list) { return list.count != packed::kAbsent; }
    // The pool entries of a list, `stride` per item; empty when absent.
    std::span<const std::uint32_t> entries(packed::List list, std::size_t stride) const {
        if (!present(list)) {
            return {};
        }
        return std::span<const std::uint32_t>(pool_).subspan(list.offset, list.count * stride);
    }
    const RawRule* rule(std::uint32_t index) const { return &rules_[index]; }
    // The rule a repository names, or nullptr.
    const RawRule* find(packed::List repository, std::string_view name) const;

  private:
    // Checks the packed form in `bytes` and reads it where it lies.
    static std::expected<std::unique_ptr<RawGrammar>, std::string> view(std::string_view bytes,
                                                                        std::unique_ptr<RawGrammar> grammar);

    packed::Header header_;
    std::span<const RawRule> rules_;
    std::span<const std::uint32_t> pool_;
    std::string_view text_;
    std::vector<std::uint32_t> owned_;  // a copy of the bytes, when not read in place
};

}  // namespace highlight
