// Makes an LZH archive whose members use one given method, such as -lh1-,
// which the lha command of jlha-utils cannot write. Run by the tests as
//   java -cp /usr/share/java/jlha.jar lzh_method.java METHOD ARCHIVE FILE...
// in the folder that holds the files.
import java.io.FileOutputStream;
import java.nio.file.Files;
import java.nio.file.Paths;
import jp.gr.java_conf.dangan.util.lha.LhaHeader;
import jp.gr.java_conf.dangan.util.lha.LhaOutputStream;

class LzhMethod {
  public static void main(String[] args) throws Exception {
    try (LhaOutputStream out = new LhaOutputStream(new FileOutputStream(args[1]))) {
      for (int i = 2; i < args.length; ++i) {
        LhaHeader header = new LhaHeader(args[i]);
        header.setCompressMethod(args[0]);
        out.putNextEntry(header);
        out.write(Files.readAllBytes(Paths.get(args[i])));
        out.closeEntry();
      }
    }
  }
}
