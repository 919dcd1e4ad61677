package game;

import haxe.ds.StringMap;
using StringTools;

/** A player. **/
@:keep
class Player<T> extends Entity implements IUpdatable {
    public static inline var MAX_SPEED:Float = 4.5;
    var name(default, null):String;
    final items:Array<T> = [];

    public function new(name:String, ?speed:Int = 3) {
        super();
        this.name = name;
        trace('Hello ${name.toUpperCase()} at $speed');
    }

    override function update(dt:Float):Void {
        for (i in 0...items.length) {
            if (items[i] != null && dt > 0.5) continue;
        }
        var map = new StringMap<Int>();
        switch (name) {
            case "a" | "b": map.set(name, 1);
            default: throw "unknown";
        }
        #if js
        js.Browser.console.log(cast(this, Entity));
        #end
    }
}

typedef Point = { x:Int, y:Int };
enum Color { Red; Rgb(r:Int, g:Int, b:Int); }
abstract Meters(Float) from Float to Float {}
