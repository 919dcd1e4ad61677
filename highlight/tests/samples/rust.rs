use std::collections::HashMap;
use std::fmt::{self, Display};

/// Documentation comment
#[derive(Debug, Clone, PartialEq)]
pub struct Config<'a> {
    name: &'a str,
    values: HashMap<String, i64>,
}

impl<'a> Display for Config<'a> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "Config({})", self.name)
    }
}

fn main() -> Result<(), Box<dyn std::error::Error>> {
    let mut cfg = Config { name: "demo", values: HashMap::new() };
    cfg.values.insert("x".to_string(), 42_i64);
    let raw = r#"raw "string""#;
    match cfg.values.get("x") {
        Some(&v) if v > 10 => println!("big {v} {raw}"),
        _ => unreachable!(),
    }
    Ok(())
}
