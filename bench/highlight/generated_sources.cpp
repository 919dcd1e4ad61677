/*
 * Generates two synthetic sources for the highlighter benchmarks, an SQL script and a Markdown
 * document, from a fixed word list and a seeded generator. Each function seeds its own Random, so
 * it returns the same text on every call and run, and engines are compared on identical input.
 * Every varying part is drawn in call order through words(), pick() or below(), so adding or
 * reordering a draw changes everything after it.
 */
#include "generated_sources.h"

#include <cstdint>
#include <string_view>

namespace bench {

namespace {

class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // 64-bit linear congruential step that wraps modulo 2^64. Only the top 31 bits are
        // returned, because the low bits of a power-of-two LCG repeat with short periods.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return state_ >> 33;
    }
    // Plain modulo, so n must be non-zero.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    template <std::size_t N>
    std::string_view pick(const std::string_view (&items)[N]) {
        return items[below(N)];
    }

  private:
    std::uint64_t state_;
};

constexpr std::string_view kWords[] = {
    "order",     "customer", "invoice",  "amount",  "status",  "region",  "product", "price",    "quantity",
    "created",   "updated",  "name",     "email",   "address", "country", "total",   "discount", "shipment",
    "warehouse", "supplier", "category", "account", "balance", "payment", "refund",  "note"};

// Joins count random words with the separator: a count of 0 gives an empty string, and
// words(random, 3, " | ") gives the cells of a table header.
std::string words(Random& random, std::size_t count, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out += separator;
        }
        out += random.pick(kWords);
    }
    return out;
}

}  // namespace

std::string generated_sql() {
    // Seed 18 here and 1804 for Markdown, so the two texts come from separate sequences.
    Random random(18);
    constexpr std::string_view kTypes[] = {"INTEGER NOT NULL",
                                           "VARCHAR(255)",
                                           "TEXT",
                                           "NUMERIC(12, 2)",
                                           "TIMESTAMP DEFAULT CURRENT_TIMESTAMP",
                                           "BOOLEAN DEFAULT FALSE"};
    std::string sql;
    for (int table = 0; table < 40; ++table) {
        // The table number is appended, so names stay unique even when a word repeats; columns get
        // their index the same way.
        const std::string name = std::string(random.pick(kWords)) + "_" + std::to_string(table);
        sql += "-- " + words(random, 8, " ") + "\n";
        sql += "CREATE TABLE IF NOT EXISTS " + name + " (\n    id SERIAL PRIMARY KEY,\n";
        for (int column = 0; column < 8; ++column) {
            sql += "    " + std::string(random.pick(kWords)) + "_" + std::to_string(column) + " " +
                   std::string(random.pick(kTypes)) + ",\n";
        }
        // This line has no trailing comma, so it closes the column list whose every other line
        // ends with one.
        sql += "    CONSTRAINT fk_" + name +
               " FOREIGN KEY (id) REFERENCES accounts (id) ON DELETE CASCADE\n);\n";
        sql += "CREATE INDEX idx_" + name + "_status ON " + name + " (status_1, created_2);\n\n";
        sql += "INSERT INTO " + name + " (id, name, email, amount, created, active) VALUES\n";
        // 80 value rows; only row 79 ends the statement with ");", and every other row ends with a
        // comma.
        for (int row = 0; row < 80; ++row) {
            // The fraction is below(100) printed without padding, so 5 appears as ".5".
            sql += "    (" + std::to_string(row + 1) + ", '" + words(random, 2, " ") + "', '" +
                   std::string(random.pick(kWords)) + std::to_string(row) + "@example.com', " +
                   std::to_string(random.below(100000)) + "." + std::to_string(random.below(100)) +
                   ", '2024-0" + std::to_string(1 + random.below(9)) + "-1" +
                   std::to_string(random.below(10)) + " 12:34:56', " +
                   (random.below(2) == 0 ? "TRUE" : "FALSE") + (row == 79 ? ");\n\n" : "),\n");
        }
        sql += "/* " + words(random, 12, " ") + "\n   " + words(random, 10, " ") + " */\n";
        sql += "WITH recent AS (\n    SELECT o.id, o.amount, c.name AS customer_name\n    FROM " + name +
               " AS o\n    INNER JOIN customers c ON c.id = o.customer_id\n    WHERE o.created >= NOW() - "
               "INTERVAL '30 days' AND o.status <> 'cancelled'\n)\n";
        sql +=
            "SELECT customer_name, COUNT(*) AS orders, SUM(amount) AS total, AVG(amount)::NUMERIC(10, 2)\n"
            "FROM recent\nGROUP BY customer_name\nHAVING SUM(amount) > " +
            std::to_string(random.below(5000)) + "\nORDER BY total DESC NULLS LAST\nLIMIT 20 OFFSET 0;\n\n";
        sql += "UPDATE " + name +
               " SET status = 'shipped', updated = CURRENT_TIMESTAMP WHERE id IN (SELECT id "
               "FROM shipments WHERE region = 'EU' AND quantity BETWEEN 1 AND 10);\n";
        sql += "DELETE FROM " + name +
               " WHERE created < DATE '2020-01-01' OR (amount IS NULL AND note LIKE "
               "'%test%');\n\n";
        for (int view = 0; view < 3; ++view) {
            sql += "CREATE OR REPLACE VIEW v_" + name + "_" + std::to_string(view) +
                   " AS\nSELECT DISTINCT\n    CASE WHEN amount > 100 THEN 'large' WHEN amount > 10 THEN "
                   "'medium' "
                   "ELSE 'small' END AS size,\n    COALESCE(region, 'unknown') AS region,\n    "
                   "ROUND(SUM(price * quantity) / NULLIF(COUNT(*), 0), 2) AS average\nFROM " +
                   name + "\nLEFT OUTER JOIN products p USING (product_id)\nGROUP BY 1, 2;\n\n";
        }
    }
    return sql;
}

std::string generated_markdown() {
    Random random(1804);
    // Each entry pairs a fence info string with a body ending in a newline, so the closing fence
    // lands on its own line.
    constexpr std::string_view kCode[][2] = {
        {"js",
         "const total = items.reduce((sum, item) => sum + item.price * item.quantity, 0);\n"
         "export async function load(url) {\n  const response = await fetch(`${url}/orders?limit=20`);\n"
         "  if (!response.ok) throw new Error('failed: ' + response.status);\n  return "
         "response.json();\n}\n"},
        {"python",
         "def summarise(rows: list[dict]) -> dict:\n    \"\"\"Totals per region.\"\"\"\n"
         "    totals = {}\n    for row in rows:\n        totals[row['region']] = totals.get(row['region'], "
         "0) + "
         "row['amount']\n    return {k: round(v, 2) for k, v in totals.items() if v > 0}\n"},
        {"bash",
         "set -euo pipefail\nfor file in \"$@\"; do\n  echo \"processing ${file}\" >&2\n"
         "  grep -c 'error' \"$file\" || true\ndone\n"},
        {"json",
         "{\n  \"name\": \"orders\",\n  \"version\": \"1.2.3\",\n  \"dependencies\": { \"left-pad\": "
         "\"^1.3.0\" },\n"
         "  \"private\": true\n}\n"},
    };
    std::string md;
    // 120 sections, each with a heading, three paragraphs of four lines, nested and ordered lists,
    // a quote, a fenced code block, a table and a thematic break.
    for (int section = 0; section < 120; ++section) {
        md += "## " + words(random, 3, " ") + " " + std::to_string(section) + "\n\n";
        for (int paragraph = 0; paragraph < 3; ++paragraph) {
            for (int line = 0; line < 4; ++line) {
                md += words(random, 4, " ") + " **" + words(random, 2, " ") + "** and _" +
                      std::string(random.pick(kWords)) + "_ with `" + std::string(random.pick(kWords)) +
                      "()` see [" + std::string(random.pick(kWords)) + "](https://example.com/" +
                      std::string(random.pick(kWords)) + ") " + words(random, 3, " ") + ".\n";
            }
            md += "\n";
        }
        // Sub-items indented two spaces nest under the first bullet, and "[ ] " makes one of them
        // a task item.
        md += "- " + words(random, 5, " ") + "\n  - " + words(random, 4, " ") + " `" +
              std::string(random.pick(kWords)) + "`\n  - [ ] " + words(random, 3, " ") + "\n- **" +
              words(random, 2, " ") + "**: " + words(random, 6, " ") + "\n\n";
        md += "1. " + words(random, 4, " ") + "\n2. " + words(random, 5, " ") + "\n\n";
        md += "> " + words(random, 8, " ") + "\n> " + words(random, 6, " ") + " *" + words(random, 2, " ") +
              "*\n\n";
        // below(4) matches the four entries of kCode.
        const auto& code = kCode[random.below(4)];
        md += "```" + std::string(code[0]) + "\n" + std::string(code[1]) + "```\n\n";
        // The delimiter row has one cell per header word and sets default, centred and right
        // alignment.
        md += "| " + words(random, 3, " | ") + " |\n| --- | :---: | ---: |\n";
        for (int row = 0; row < 4; ++row) {
            md += "| " + words(random, 1, "") + " | " + std::to_string(random.below(1000)) + " | `" +
                  std::string(random.pick(kWords)) + "` |\n";
        }
        // The blank line before "---" makes it a thematic break; directly under a paragraph line
        // it would turn that line into a heading.
        md += "\n---\n\n";
    }
    return md;
}

}  // namespace bench
