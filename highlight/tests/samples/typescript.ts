import type { Request, Response } from "express";
export interface User {
  readonly id: number;
  name?: string;
  tags: Array<string>;
}
type Handler<T extends object = {}> = (req: Request, res: Response) => Promise<T>;
enum Color { Red = 1, Green, Blue }
export abstract class Service<T> implements Disposable {
  private cache = new Map<string, T>();
  protected constructor(private readonly url: string) {}
  public async get(key: string): Promise<T | undefined> {
    const hit = this.cache.get(key) as T;
    return hit ?? (await fetch(`${this.url}/${key}`).then((r) => r.json()));
  }
  abstract dispose(): void;
}
function assertNever(x: never): never { throw new Error("Unexpected: " + x); }
let n: number = 0b1010 + 0xff + 1_000;
