/*
 * A C++ sample for the colour comparison, read only as text: a template class marked final with a
 * base, attributes, a trailing return type, override, a raw string, constexpr and a cast.
 */
#include <vector>
#include <string>
namespace demo {
template <typename T>
class Stack final : public Base<T> {
public:
    explicit Stack(std::size_t n) : items_(n) {}
    [[nodiscard]] auto size() const noexcept -> std::size_t { return items_.size(); }
    void push(T&& value) override { items_.push_back(std::move(value)); }
private:
    std::vector<T> items_;  // storage
};
}  // namespace demo
int main() {
    auto s = demo::Stack<std::string>{4};
    constexpr double pi = 3.14159;
    std::string raw = R"(raw "string")";
    if (nullptr == &s) { throw std::runtime_error("bad"); }
    return static_cast<int>(pi);
}
