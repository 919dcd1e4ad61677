import Foundation

protocol Shape { var area: Double { get } }

@MainActor
final class Circle: Shape, CustomStringConvertible {
    let radius: Double
    private(set) var label: String?
    init(radius: Double = 1.0) { self.radius = radius }
    var area: Double { .pi * radius * radius }
    var description: String { "Circle(\(radius))" }
}

enum Result<T> { case ok(T), failure(Error) }

func load(_ url: URL) async throws -> [String: Any] {
    guard let data = try? Data(contentsOf: url) else { return [:] }
    let values = [1, 2, 3].map { $0 * 2 }.filter { $0 > 2 }
    // comment
    return ["count": values.count, "bytes": data.count, "ok": true]
}
