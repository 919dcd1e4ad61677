import os
from typing import Optional

@dataclass(frozen=True)
class Point(Base):
    """A point with a docstring."""
    x: int = 0

    def distance(self, other: "Point", *, scale: float = 1.0) -> float:
        # comment with TODO
        value = (self.x - other.x) ** 2 * scale
        return value if value > 0 else None

async def main():
    items = [f"item {i!r:>4}" for i in range(10) if i % 2 == 0]
    data = {'key': b'bytes', "raw": r"\d+\n"}
    await asyncio.sleep(0.5)
    print(len(items), data, True, os.path.join("a", "b"))
