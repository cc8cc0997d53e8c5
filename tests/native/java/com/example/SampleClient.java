package com.example;

// Stands in for the client application: reports what it was given and how its VM
// was set up, then ends the process itself a little later, as the client does.
public class SampleClient {
    public SampleClient(String[] args) {
        for (int i = 0; i < args.length; i++) {
            System.out.println("client: arg " + i + " = " + args[i]);
        }
        System.out.println("client: java.class.path = " + System.getProperty("java.class.path"));
        System.out.println("client: swing.noxp = " + System.getProperty("swing.noxp"));
        System.out.println("client: interpreted = " + System.getProperty("java.vm.info").contains("interpreted mode"));
        Thread ender = new Thread(() -> {
            try {
                Thread.sleep(1500);
            } catch (InterruptedException e) {
                // ending anyway
            }
            System.exit(42);
        });
        ender.start();
    }
}
