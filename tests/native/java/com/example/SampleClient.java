package com.example;

// Stands in for the client application: reports what it was given and how its VM
// was set up, then ends the process itself a little later, as the client does.
public class SampleClient {
    public SampleClient(String[] args) {
        for (int i = 0; i < args.length; i++) {
            System.out.println("client: arg " + i + " = " + escaped(args[i]));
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

    // Each unit outside printable ASCII as \\uXXXX: what the VM holds, whatever the
    // console's encoding.
    private static String escaped(String text) {
        StringBuilder out = new StringBuilder();
        for (char c : text.toCharArray()) {
            if (c >= 0x20 && c < 0x7F && c != '\\') {
                out.append(c);
            } else {
                out.append(String.format("\\u%04X", (int) c));
            }
        }
        return out.toString();
    }
}
