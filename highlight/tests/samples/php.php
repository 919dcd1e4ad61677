<?php
declare(strict_types=1);

namespace App\Models;

use Illuminate\Support\Str;

/**
 * A model.
 */
final class Post extends Model implements JsonSerializable
{
    public const STATUS = 'draft';
    private array $tags = [];

    public function __construct(private string $title, protected ?int $views = null) {}

    public function slug(): string
    {
        $slug = Str::slug($this->title);
        return "{$slug}-" . ($this->views ?? 0) . "\n";
    }

    public static function make(array $data): static
    {
        return new static($data['title'] ?? 'untitled', (int) $data["views"]);
    }
}
echo (new Post('Hello World'))->slug(); // done
