'use strict';
import { readFile } from 'fs/promises';
const RE = /^[a-z]+\d*$/gi;
export default class Widget extends HTMLElement {
  static count = 0;
  #secret = 42;
  constructor(name = 'w') {
    super();
    this.name = `widget-${name}-${Widget.count++}`;
  }
  async load(path) {
    try {
      const text = await readFile(path, { encoding: 'utf8' });
      return JSON.parse(text)?.items ?? [];
    } catch (err) {
      console.error(err.message); // report
      return null;
    }
  }
}
const double = (x) => x * 2, isOk = true && !false;
