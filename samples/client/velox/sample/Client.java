package velox.sample;

import java.time.Instant;

/**
 * The sample client application. The launcher creates it through its constructor
 * with the channel, the page's extra attributes, the login id and the password; it
 * prints what it received and, being done, ends the process as a client does.
 */
public final class Client {
    public Client(String[] args) {
        // For the launch benchmarks: when the constructor ran, in microseconds since
        // the epoch, so that a harness in another process can compare.
        if (System.getenv("VELOX_SAMPLE_TIMING") != null) {
            Instant now = Instant.now();
            System.out.println("constructor-at-us " + (now.getEpochSecond() * 1_000_000L + now.getNano() / 1_000));
        }
        System.out.println("velox.sample.Client received " + args.length + " arguments:");
        for (int i = 0; i < args.length; i++) {
            System.out.println("  [" + i + "] " + args[i]);
        }
        System.out.flush();
        System.exit(0);
    }

    public static void main(String[] args) {
        new Client(args);
    }
}
