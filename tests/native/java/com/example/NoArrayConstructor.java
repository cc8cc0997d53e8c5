package com.example;

// Has constructors, but none that takes an array of strings.
public class NoArrayConstructor {
    public NoArrayConstructor() {
    }

    public NoArrayConstructor(String only) {
    }
}
