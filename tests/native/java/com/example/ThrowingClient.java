package com.example;

public class ThrowingClient {
    public ThrowingClient(String[] args) {
        throw new IllegalStateException("refusing to start");
    }
}
