package main

import (
	"fmt"
	"strings"
)

// Shape is an interface.
type Shape interface {
	Area() float64
}

type Rect struct {
	W, H float64 `json:"w"`
}

func (r *Rect) Area() float64 { return r.W * r.H }

func main() {
	shapes := []Shape{&Rect{W: 2, H: 3.5}}
	ch := make(chan int, 10)
	go func() { ch <- 1 }()
	for i, s := range shapes {
		fmt.Printf("%d: %.2f %s\n", i, s.Area(), strings.ToUpper("ok"))
	}
	if v, ok := <-ch; ok && v != nil {
		defer close(ch)
	}
}
