# frozen_string_literal: true
require 'json'

module Shop
  class Cart < Base
    attr_reader :items
    TAX = 0.2

    def initialize(items = [])
      @items = items
      @@count ||= 0
    end

    def total(discount: 0)
      sum = items.map { |i| i[:price] * i.fetch(:qty, 1) }.sum
      "Total: #{format('%.2f', sum * (1 + TAX) - discount)}"
    end

    def self.parse(text) = new(JSON.parse(text, symbolize_names: true))
  end
end
puts Shop::Cart.new([{ price: 3, qty: 2 }]).total if __FILE__ == $0
x = /ab+c/i =~ "abbc" ? :yes : nil
